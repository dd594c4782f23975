// Bounds the request body bytes the server holds at once, across all its workers: without it
// the bound is the number of workers times the largest body. A body is counted from before it
// is read (its stated length) or, without a stated length, as it arrives, until the request
// is answered. A request that would overrun the budget is refused instead of waiting, so no
// worker sits on a half-read body. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

class BodyBudget {
 public:
  // Bytes of one request's body counted against the budget until destroyed. Movable, not
  // copyable; the budget must outlive it.
  class Claim {
   public:
    Claim(Claim&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_), headroom_(other.headroom_) {
      other.budget_ = nullptr;
      other.bytes_ = 0;
    }
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim();

    // Counts `more` bytes too; false, with nothing more counted, when they would overrun the
    // budget (less the headroom this claim must leave).
    bool grow(size_t more);
    size_t bytes() const { return bytes_; }

   private:
    friend class BodyBudget;
    Claim(BodyBudget& budget, size_t bytes, size_t headroom) : budget_(&budget), bytes_(bytes), headroom_(headroom) {}
    BodyBudget* budget_;  // null once moved from
    size_t bytes_;
    size_t headroom_;
  };

  explicit BodyBudget(size_t bytes) : bytes_(bytes) {}

  // A claim of `bytes`, or nothing when they would take the bytes in flight above the budget
  // less `headroom`: a request of a kind that must not crowd out the others leaves that much
  // of the budget to them, for as long as it runs (also when it grows).
  std::optional<Claim> reserve(size_t bytes, size_t headroom = 0);

  size_t inFlight() const;
  size_t size() const { return bytes_; }

 private:
  bool take(size_t bytes, size_t headroom);
  void give(size_t bytes);

  const size_t bytes_;
  mutable std::mutex mutex_;
  size_t inFlight_ = 0;
};
