/*
 * Parses a policy text into one of three kinds and judges action lists, each held as a decimal
 * number whose digits are its actions. accepts first requires SessionIssuer::validActions and then
 * the kind's rule. describe writes the policy back in the text parse reads.
 */
#include "ActionPolicy.h"

#include <algorithm>
#include <sstream>

#include "SessionIssuer.h"

namespace {

constexpr int64_t kColourCheck = 6;

// Walks the digits from the last by dividing by ten, so 6235 yields 5, 3, 2, 6. Zero or a negative
// number holds no digit.
bool contains(int64_t actions, int64_t digit) {
  for (; actions > 0; actions /= 10) {
    if (actions % 10 == digit) return true;
  }
  return false;
}

int64_t digitCount(int64_t actions) {
  int64_t count = 0;
  for (; actions > 0; actions /= 10) ++count;
  return count;
}

}  // namespace

std::optional<ActionPolicy> ActionPolicy::parse(const std::string& text, std::string& error) {
  if (text == "colour+1") return colourPlusOne();
  if (text == "any") return ActionPolicy(Kind::Any, {});
  std::vector<int64_t> lists;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // Checked before std::stoll, which would throw on an empty or non-digit item.
    const bool digits = !item.empty() && item.size() <= 4 && item.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || !SessionIssuer::validActions(std::stoll(item))) {
      error = "policy \"" + text + "\": expected colour+1, any, or action lists of one to four digits 1-6";
      return std::nullopt;
    }
    lists.push_back(std::stoll(item));
  }
  // getline yields no empty last item, so a trailing comma as in "625," is caught only here.
  if (lists.empty() || text.back() == ',') {
    error = "policy \"" + text + "\" names no action list";
    return std::nullopt;
  }
  return ActionPolicy(Kind::Listed, std::move(lists));
}

bool ActionPolicy::accepts(int64_t actions) const {
  if (!SessionIssuer::validActions(actions)) return false;
  switch (kind_) {
    // 61 passes; 6 alone has one digit, and 235 lacks the 6.
    case Kind::ColourPlusOne: return contains(actions, kColourCheck) && digitCount(actions) >= 2;
    case Kind::Any: return true;
    case Kind::Listed: return std::find(lists_.begin(), lists_.end(), actions) != lists_.end();
  }
  return false;
}

std::string ActionPolicy::describe() const {
  if (kind_ == Kind::ColourPlusOne) return "colour+1";
  if (kind_ == Kind::Any) return "any";
  std::string text;
  for (int64_t list : lists_) text += (text.empty() ? "" : ",") + std::to_string(list);
  return text;
}
