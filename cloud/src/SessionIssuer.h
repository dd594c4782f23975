// Turns an initialisation message into a session and its token.
//
// The message is "@<platform>,2,8,0," + key type name + "@" + Base64 of the JSON facts
// enciphered with that type's fixed key. The token's clear text is
//   actions "_" md5(deviceId) "_" expiry "_" session id "_" colour count "&" colour digits
// enciphered with the shared key derived from the device's "otPK".
#pragma once

#include "ActionPolicy.h"
#include "CloudKeys.h"
#include "CloudStore.h"

#include <cstdint>
#include <optional>
#include <string>

struct IssuePolicy {
  int64_t tokenLifetime = 300;  // seconds
  int64_t defaultActions = 62;  // used when the requested list is not one the policy accepts
  ActionPolicy accepted = ActionPolicy::colourPlusOne();
};

struct InitReading {
  std::optional<CloudSession> session;  // nothing: the message could not be read
  std::string deviceId;                 // known once the message was deciphered
};

class SessionIssuer {
 public:
  explicit SessionIssuer(IssuePolicy policy) : policy_(policy) {}

  // Reads the message with `keys`, the set in use when it arrived (a reload may swap it).
  InitReading issue(const CloudKeys& keys, const std::string& initMessage, int64_t now) const;

  // True for an action list of one to four digits 1-6 (the list the library accepts, 0 aside).
  static bool validActions(int64_t actions);
  // "012" (black, grey, white: the reference and brightness positions) and five or six
  // screen colours from 3-8 with no colour twice in a row.
  static std::string randomColourSequence();

 private:
  IssuePolicy policy_;
};
