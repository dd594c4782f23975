// Which action lists the cloud issues tokens for, whatever a device asks: a device chooses
// nothing the verdict relies on. "colour+1" (the default) accepts a list with the colour check
// and at least one other action, "any" every valid list, and "6235,625" exactly the lists named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ActionPolicy {
 public:
  // Nothing, with the reason in error, for a text that is none of the forms above.
  static std::optional<ActionPolicy> parse(const std::string& text, std::string& error);
  static ActionPolicy colourPlusOne() { return ActionPolicy(Kind::ColourPlusOne, {}); }

  // Whether a valid action list (one to four digits 1-6) is acceptable.
  bool accepts(int64_t actions) const;
  std::string describe() const;

 private:
  enum class Kind { ColourPlusOne, Any, Listed };
  ActionPolicy(Kind kind, std::vector<int64_t> lists) : kind_(kind), lists_(std::move(lists)) {}

  Kind kind_;
  std::vector<int64_t> lists_;
};
