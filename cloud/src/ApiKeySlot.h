// The host servers' keys the cloud checks now: replaced as a whole on reload, or marked
// unloadable when a reload could not read them. Keys that could not be reloaded are not kept:
// the file may have changed to revoke one of them, so until a reload loads them again every
// request for a verdict is refused as unavailable, not checked against the old set.
//
// Thread-safe: any thread may check while another replaces.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ApiKeys.h"

class ApiKeySlot {
 public:
  enum class Check {
    Accepted,     // the Authorization header carries one of the keys
    Refused,      // it does not, or no keys were configured (nobody reads verdicts)
    Unavailable,  // the keys could not be loaded: nobody can be checked
  };

  // Null keys: none configured, every request refused.
  explicit ApiKeySlot(std::shared_ptr<const ApiKeys> keys) : keys_(std::move(keys)) {}

  Check check(const std::string& authorization) const;
  // Takes a newly loaded set (null: none configured); available again.
  void replace(std::shared_ptr<const ApiKeys> keys);
  // Drops the keys: every check answers Unavailable until replace().
  void markUnloadable();
  // False while the keys could not be loaded.
  bool available() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const ApiKeys> keys_;
  bool unloadable_ = false;
};
