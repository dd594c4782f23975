// Admits session videos to their own judging, apart from the messages': a few are judged at a
// time, a bounded number more may wait, and one client address holds only a few places. A
// place is taken before the video's body is read, so a refused video costs its headers only,
// and videos never hold more request workers than the queue has places. Thread-safe.
#pragma once

#include "FairGate.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class VideoQueue {
 public:
  struct Limits {
    size_t slots = 1;       // videos judged at a time
    size_t waiting = 4;     // admitted videos beyond those (their bodies arriving, or waiting)
    size_t perClient = 2;   // places one client address may hold at once
  };

  enum class Refusal {
    None,
    Full,        // every place is taken
    ClientBusy,  // the client already holds its share of places
  };

  // One admitted video, from admission until destroyed: it counts against the queue and its
  // client all along, and against the judging slots once it took its turn. Movable, not
  // copyable; the queue must outlive it.
  class Place {
   public:
    Place(Place&& other) noexcept;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();

    // Blocks until one of the slots is free, in the order places asked for their turn; the
    // slot is held until the place is destroyed. Called at most once.
    void waitTurn();

   private:
    friend class VideoQueue;
    Place(VideoQueue& queue, std::string client) : queue_(&queue), client_(std::move(client)) {}
    VideoQueue* queue_;  // null once moved from
    std::string client_;
    bool judging_ = false;
  };

  explicit VideoQueue(Limits limits);

  // A place for a video from `client`, or nothing and why (`refusal`, None when admitted).
  std::optional<Place> admit(const std::string& client, Refusal& refusal);

  // Places held now (admitted and not yet destroyed), for all clients and for one.
  size_t held() const;
  size_t heldBy(const std::string& client) const;
  const Limits& limits() const { return limits_; }

 private:
  void release(const std::string& client);

  const Limits limits_;
  FairGate gate_;
  mutable std::mutex mutex_;
  size_t held_ = 0;
  std::map<std::string, size_t> heldByClient_;
};
