"""Turns a freshly generated Synapse config into one fit for integration tests.

Runs inside the Synapse tree (its python has yaml and synapse). Arguments:
CONFIG LOG_CONFIG LOG_FILE. Prints the chosen port on stdout; notes about
settings this Synapse does not know go to stderr.
"""

import pathlib
import socket
import sys

import yaml

import synapse.config.experimental
import synapse.config.ratelimiting

config_path, log_config_path, log_file = sys.argv[1:4]

# Tests hammer the server far harder than any human; every limiter gets out
# of the way. Values stay finite because Synapse casts burst counts to int.
UNLIMITED = {"per_second": 1_000_000.0, "burst_count": 1_000_000}
LIMITERS = [
    "rc_message",
    "rc_registration",
    "rc_registration_token_validity",
    "rc_login.address",
    "rc_login.account",
    "rc_login.failed_attempts",
    "rc_admin_redaction",
    "rc_joins.local",
    "rc_joins.remote",
    "rc_joins_per_room",
    "rc_key_requests",
    "rc_3pid_validation",
    "rc_invites.per_room",
    "rc_invites.per_user",
    "rc_invites.per_issuer",
    "rc_third_party_invite",
    "rc_media_create",
    "rc_presence.per_user",
    "rc_delayed_event_mgmt",
    "rc_room_creation",
    "rc_reports",
    "rc_user_directory",
]
EXPERIMENTAL = ["msc3266_enabled", "msc4306_enabled"]


def source_of(module):
    return pathlib.Path(module.__file__).read_text()


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


config = yaml.safe_load(pathlib.Path(config_path).read_text())
port = free_loopback_port()

config["listeners"] = [
    {
        "port": port,
        "bind_addresses": ["127.0.0.1"],
        "type": "http",
        "tls": False,
        "x_forwarded": False,
        # "federation" only for its version endpoint, which tells clients
        # the server's software.
        "resources": [{"names": ["client", "federation"], "compress": False}],
    }
]
config["enable_registration"] = True
config["enable_registration_without_verification"] = True
config["suppress_key_server_warning"] = True
config["trusted_key_servers"] = []
config["report_stats"] = False
config["log_config"] = log_config_path
# Access tokens that come with a refresh token expire quickly, so that the
# tests see the client renew them on its own (the sign-in tests wait for it).
config["refreshable_access_token_lifetime"] = "10s"

# Only keys this Synapse actually reads: a key it does not know would be
# silently ignored and hide a limiter we believe is lifted.
ratelimit_src = source_of(synapse.config.ratelimiting)
for dotted in LIMITERS:
    if f'"{dotted}"' not in ratelimit_src:
        print(f"limiter {dotted} unknown to this Synapse, skipped", file=sys.stderr)
        continue
    node = config
    *parents, leaf = dotted.split(".")
    for part in parents:
        node = node.setdefault(part, {})
    node[leaf] = dict(UNLIMITED)
if '"rc_federation"' in ratelimit_src:
    config["rc_federation"] = {
        "window_size": 1000,
        "sleep_limit": 1_000_000,
        "sleep_delay": 1,
        "reject_limit": 1_000_000,
        "concurrent": 1_000_000,
    }

experimental_src = source_of(synapse.config.experimental)
features = config.setdefault("experimental_features", {}) or {}
for flag in EXPERIMENTAL:
    if f'"{flag}"' in experimental_src:
        features[flag] = True
    else:
        print(f"experimental flag {flag} unknown to this Synapse, skipped", file=sys.stderr)
config["experimental_features"] = features

pathlib.Path(config_path).write_text(yaml.safe_dump(config, sort_keys=False))

log_config = {
    "version": 1,
    "formatters": {
        "precise": {
            "format": "%(asctime)s - %(name)s - %(lineno)d - %(levelname)s - %(message)s"
        }
    },
    "handlers": {
        "file": {
            "class": "logging.FileHandler",
            "formatter": "precise",
            "filename": log_file,
            "encoding": "utf8",
        }
    },
    "root": {"level": "WARNING", "handlers": ["file"]},
    "disable_existing_loggers": False,
}
pathlib.Path(log_config_path).write_text(yaml.safe_dump(log_config, sort_keys=False))

print(port)
