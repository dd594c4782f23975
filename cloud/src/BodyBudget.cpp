/*
 * Keeps one count of bytes in flight under a mutex. Claims add to it through take and give their
 * bytes back in their destructor.
 */
#include "BodyBudget.h"

BodyBudget::Claim::~Claim() {
  if (budget_) budget_->give(bytes_);
}

bool BodyBudget::Claim::grow(size_t more) {
  if (!budget_ || !budget_->take(more, headroom_)) return false;
  bytes_ += more;
  return true;
}

std::optional<BodyBudget::Claim> BodyBudget::reserve(size_t bytes, size_t headroom) {
  if (!take(bytes, headroom)) return std::nullopt;
  return Claim(*this, bytes, headroom);
}

size_t BodyBudget::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

bool BodyBudget::take(size_t bytes, size_t headroom) {
  std::lock_guard lock(mutex_);
  // Budget 100, headroom 30, 60 in flight: usable is 70, so 10 more bytes pass and 11 fail. A
  // headroom at or above the budget makes every take fail.
  const size_t usable = headroom < bytes_ ? bytes_ - headroom : 0;
  // Written so that no sum can wrap around, whatever a client stated as its length.
  if (inFlight_ > usable || bytes > usable - inFlight_) return false;
  inFlight_ += bytes;
  return true;
}

void BodyBudget::give(size_t bytes) {
  std::lock_guard lock(mutex_);
  inFlight_ -= bytes;
}
