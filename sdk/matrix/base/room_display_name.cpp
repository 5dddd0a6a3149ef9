#include "matrix/base/room_display_name.hpp"

#include <map>

namespace matrix {
namespace {

// "A", "A and B", "A, B and C"; `others` members more are counted at the end.
std::string join_names(const std::vector<std::string>& names, std::uint64_t others) {
  std::vector<std::string> parts = names;
  if (others > 0) parts.push_back(std::to_string(others) + (others == 1 ? " other" : " others"));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

std::vector<std::string> hero_names(const std::vector<RoomHero>& heroes) {
  std::map<std::string, int> uses;
  for (const auto& h : heroes)
    if (h.display_name && !h.display_name->empty()) ++uses[*h.display_name];
  std::vector<std::string> names;
  for (const auto& h : heroes) {
    if (!h.display_name || h.display_name->empty()) {
      names.push_back(h.user_id);
    } else if (uses[*h.display_name] > 1) {
      // Two members with one name: the user id tells them apart.
      names.push_back(*h.display_name + " (" + h.user_id + ")");
    } else {
      names.push_back(*h.display_name);
    }
  }
  return names;
}

}  // namespace

RoomDisplayName compute_room_display_name(const RoomNameInputs& in) {
  if (in.name && !in.name->empty()) return {RoomDisplayName::Kind::Named, *in.name};
  if (in.canonical_alias && !in.canonical_alias->empty())
    return {RoomDisplayName::Kind::Aliased, *in.canonical_alias};

  const std::uint64_t total = in.joined_count + in.invited_count;
  const auto names = hero_names(in.heroes);
  if (total <= 1) {
    if (names.empty()) return {RoomDisplayName::Kind::Empty, "Empty Room"};
    return {RoomDisplayName::Kind::EmptyWas, "Empty Room (was " + join_names(names, 0) + ")"};
  }
  const std::uint64_t others = total - 1;
  const std::uint64_t unnamed = others > names.size() ? others - names.size() : 0;
  if (names.empty())
    return {RoomDisplayName::Kind::Calculated,
            std::to_string(unnamed) + (unnamed == 1 ? " other member" : " other members")};
  return {RoomDisplayName::Kind::Calculated, join_names(names, unnamed)};
}

}  // namespace matrix
