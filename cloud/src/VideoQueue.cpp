/*
 * Counts admitted places under one mutex, in total and per client, and gives each admission a
 * Place whose destructor hands the count back. The judging slots are a separate FairGate that
 * waitTurn enters and the destructor leaves, so a place counts against the queue from admission
 * and against the slots only after its turn.
 */
#include "VideoQueue.h"

#include <algorithm>

namespace {

// Raises zero slots or per-client places to one, so the gate has a slot and every client can be
// admitted at least once.
VideoQueue::Limits atLeastOne(VideoQueue::Limits limits) {
  limits.slots = std::max<size_t>(1, limits.slots);
  limits.perClient = std::max<size_t>(1, limits.perClient);
  return limits;
}

}  // namespace

VideoQueue::VideoQueue(Limits limits) : limits_(atLeastOne(limits)), gate_(limits_.slots) {}

std::optional<VideoQueue::Place> VideoQueue::admit(const std::string& client, Refusal& refusal) {
  std::lock_guard lock(mutex_);
  // With 1 slot and 4 waiting, a sixth held place is refused.
  if (held_ >= limits_.slots + limits_.waiting) {
    refusal = Refusal::Full;
    return std::nullopt;
  }
  // A new client gets a zero entry here, which release erases again once its count returns to
  // zero.
  size_t& mine = heldByClient_[client];
  if (mine >= limits_.perClient) {
    refusal = Refusal::ClientBusy;
    return std::nullopt;
  }
  ++mine;
  ++held_;
  refusal = Refusal::None;
  return Place(*this, client);
}

size_t VideoQueue::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t VideoQueue::heldBy(const std::string& client) const {
  std::lock_guard lock(mutex_);
  auto it = heldByClient_.find(client);
  return it == heldByClient_.end() ? 0 : it->second;
}

void VideoQueue::release(const std::string& client) {
  std::lock_guard lock(mutex_);
  --held_;
  auto it = heldByClient_.find(client);
  // Forgotten at zero, so the map holds only the clients with videos in flight.
  if (--it->second == 0) heldByClient_.erase(it);
}

VideoQueue::Place::Place(Place&& other) noexcept
    : queue_(other.queue_), client_(std::move(other.client_)), judging_(other.judging_) {
  other.queue_ = nullptr;
  other.judging_ = false;
}

VideoQueue::Place::~Place() {
  if (!queue_) return;
  if (judging_) queue_->gate_.leave();
  queue_->release(client_);
}

void VideoQueue::Place::waitTurn() {
  if (!queue_ || judging_) return;
  queue_->gate_.enter();
  judging_ = true;
}
