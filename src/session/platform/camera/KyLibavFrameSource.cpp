/*
 * Reads video with FFmpeg's libraries: open sets up the demuxer (for a camera through the
 * video4linux2 input, first asking for 640x480 at 30 and falling back to the device's own format)
 * and a decoder. read loops on decodeNext until a picture comes, paces file pictures against the
 * steady clock, records the picture's presentation time and converts it to a sample buffer.
 * interrupt sets one atomic flag that the libav interrupt callback, the decode loop and the pacing
 * wait all watch. Each open resets the per-run state, so a stopped source can be opened again.
 */
#include "platform/camera/KyLibavFrameSource.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <cmath>
#include <mutex>

namespace {

// Wall-clock time since the Unix epoch, passed to the converter for each frame; unlike the steady
// clock used for pacing, it can jump.
int64_t wallClockMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// call_once keeps device registration to a single call even when sources open at once on several
// threads.
void registerDevicesOnce() {
  static std::once_flag once;
  std::call_once(once, [] { avdevice_register_all(); });
}

}  // namespace

std::shared_ptr<KyLibavFrameSource> KyLibavFrameSource::videoFile(std::string path, KyCaptureOptions options) {
  return std::shared_ptr<KyLibavFrameSource>(new KyLibavFrameSource(Kind::File, std::move(path), options));
}

std::shared_ptr<KyLibavFrameSource> KyLibavFrameSource::cameraDevice(std::string devicePath, KyCaptureOptions options,
                                                                     KyCameraKernelFacts facts) {
  // The facts fall back to the path being opened when the caller gave none.
  if (facts.devicePath.empty()) facts.devicePath = devicePath;
  auto source = std::shared_ptr<KyLibavFrameSource>(new KyLibavFrameSource(Kind::Camera, std::move(devicePath), options));
  source->facts_ = std::move(facts);
  return source;
}

KyLibavFrameSource::KyLibavFrameSource(Kind kind, std::string path, KyCaptureOptions options)
    : kind_(kind), path_(std::move(path)), options_(options), converter_(options) {}

std::string KyLibavFrameSource::describe() const {
  return (kind_ == Kind::File ? "video file " : "camera ") + path_;
}

KyFrameOrigin KyLibavFrameSource::origin() const {
  return kind_ == Kind::File ? KyFrameOrigin::videoFile() : KyFrameOrigin::ofCamera(facts_);
}

// libav polls this during blocking I/O; a non-zero answer makes the pending call return
// AVERROR_EXIT, which decodeNext takes as Stopped.
int KyLibavFrameSource::interruptCallback(void* self) {
  return static_cast<KyLibavFrameSource*>(self)->interrupted_.load() ? 1 : 0;
}

int KyLibavFrameSource::openInput(bool askForPreferredFormat) {
  kyQuietLibavLogs();
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return AVERROR(ENOMEM);
  // Installed before opening, so even a slow open can be interrupted.
  context->interrupt_callback = {&KyLibavFrameSource::interruptCallback, this};
  const AVInputFormat* format = nullptr;
  AVDictionary* settings = nullptr;
  if (kind_ == Kind::Camera) {
    registerDevicesOnce();
    format = av_find_input_format("video4linux2");
    if (askForPreferredFormat) {
      av_dict_set(&settings, "video_size", "640x480", 0);
      av_dict_set(&settings, "framerate", "30", 0);
    }
  }
  const int result = avformat_open_input(&context, path_.c_str(), format, &settings);
  av_dict_free(&settings);
  if (result < 0) return result;  // the context is freed on failure
  input_.reset(context);
  return 0;
}

bool KyLibavFrameSource::openDecoder(std::string& error) {
  if (avformat_find_stream_info(input_.get(), nullptr) < 0) {
    error = describe() + ": no stream information";
    return false;
  }
  const AVCodec* decoder = nullptr;
  streamIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (streamIndex_ < 0 || !decoder) {
    error = describe() + ": no video stream";
    return false;
  }
  const AVStream* stream = input_->streams[streamIndex_];
  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_ || avcodec_parameters_to_context(codec_.get(), stream->codecpar) < 0) {
    error = describe() + ": cannot set up the decoder";
    return false;
  }
  codec_->thread_count = 1;  // one picture at a time keeps latency and CPU share predictable
  if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
    error = describe() + ": cannot open the decoder";
    return false;
  }
  // avg_frame_rate is preferred, r_frame_rate used when its numerator is 0. E.g. 30000/1001 gives
  // about 29.97; a zero denominator leaves frameRate_ at 0.
  const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  frameRate_ = rate.den > 0 ? av_q2d(rate) : 0;
  return true;
}

bool KyLibavFrameSource::open(std::string& error) {
  // An earlier run's demuxer, decoder and timing are released first, so a reopened source starts
  // fresh.
  interrupted_ = false;
  input_.reset();
  codec_.reset();
  draining_ = false;
  picturesDecoded_ = 0;
  firstPictureSeconds_.reset();
  int result = openInput(true);
  // Permission denied and no such device do not come from the format request, so a retry without
  // it would fail the same way.
  if (result < 0 && kind_ == Kind::Camera && result != AVERROR(EACCES) && result != AVERROR(ENOENT)) {
    result = openInput(false);  // the device refused 640 x 480 at 30: take what it offers
  }
  if (result < 0) {
    error = describe() + ": " + kyAVErrorText(result);
    return false;
  }
  if (!openDecoder(error)) return false;
  picture_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!picture_ || !packet_) {
    error = describe() + ": out of memory";
    return false;
  }
  // waitUntilDue sets this again at the first paced picture, so time spent opening and probing is
  // not counted.
  startedAt_ = std::chrono::steady_clock::now();
  return true;
}

KyFrameRead::Status KyLibavFrameSource::decodeNext(std::string& error) {
  for (;;) {
    // Checked on every pass, so an interrupt between packets stops the loop even when no libav
    // call blocks.
    if (interrupted_) return KyFrameRead::Status::Stopped;
    av_frame_unref(picture_.get());
    // The decoder is asked first and fed only on EAGAIN, since one packet may yield no picture or
    // several.
    int result = avcodec_receive_frame(codec_.get(), picture_.get());
    if (result == 0) return KyFrameRead::Status::Frame;
    if (result == AVERROR_EOF) return KyFrameRead::Status::End;
    if (result != AVERROR(EAGAIN)) {
      error = describe() + ": decoding failed: " + kyAVErrorText(result);
      return KyFrameRead::Status::Failed;
    }
    result = av_read_frame(input_.get(), packet_.get());
    if (result == AVERROR_EXIT || interrupted_) return KyFrameRead::Status::Stopped;
    if (result == AVERROR_EOF) {
      // A null packet is sent once to enter drain mode; then the held pictures come out, followed
      // by AVERROR_EOF, which returns End.
      if (!draining_) avcodec_send_packet(codec_.get(), nullptr);  // hand out the pictures held back
      draining_ = true;
      continue;
    }
    if (result < 0) {
      error = describe() + ": reading failed: " + kyAVErrorText(result);
      return KyFrameRead::Status::Failed;
    }
    // Packets of other streams, such as audio, are released undecoded.
    if (packet_->stream_index == streamIndex_) {
      avcodec_send_packet(codec_.get(), packet_.get());  // a damaged packet is skipped; the next one may decode
    }
    av_packet_unref(packet_.get());
  }
}

double KyLibavFrameSource::pictureSeconds() const {
  const AVStream* stream = input_->streams[streamIndex_];
  const int64_t pts = picture_->best_effort_timestamp;
  // E.g. pts 3003 in a 1/90000 time base is about 0.0334 s; without a timestamp the picture count
  // over the frame rate is used, or 0 when the rate is unknown.
  if (pts != AV_NOPTS_VALUE) return static_cast<double>(pts) * av_q2d(stream->time_base);
  return frameRate_ > 0 ? static_cast<double>(picturesDecoded_) / frameRate_ : 0;
}

bool KyLibavFrameSource::waitUntilDue() {
  const double seconds = pictureSeconds();
  if (!firstPictureSeconds_) {
    firstPictureSeconds_ = seconds;
    startedAt_ = std::chrono::steady_clock::now();
  }
  // E.g. first picture at 10.0 s and this one at 10.5 s: due 500 ms after startedAt_. A picture
  // already past its time is not held.
  const auto due = startedAt_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds - *firstPictureSeconds_));
  std::unique_lock lock(waitMutex_);
  // The predicate ends the wait early on interrupt; true only when the due time came without one.
  return !interruptedSignal_.wait_until(lock, due, [this] { return interrupted_.load(); });
}

KyFrameRead KyLibavFrameSource::read() {
  if (!codec_) return KyFrameRead::ofStatus(KyFrameRead::Status::Failed, describe() + ": not open");
  for (;;) {
    std::string error;
    const KyFrameRead::Status status = decodeNext(error);
    if (status != KyFrameRead::Status::Frame) return KyFrameRead::ofStatus(status, error);
    if (kind_ == Kind::File && options_.paced && !waitUntilDue()) {
      return KyFrameRead::ofStatus(KyFrameRead::Status::Stopped);
    }
    const double seconds = pictureSeconds();
    // Cameras and unpaced files set the first time here, as waitUntilDue did not run for them.
    if (!firstPictureSeconds_) firstPictureSeconds_ = seconds;
    // E.g. 10.5 s against a first 10.0 s gives 500.
    lastPresentationMs_ = std::llround((seconds - *firstPictureSeconds_) * 1000);
    ++picturesDecoded_;
    KySampleBuffer frame = converter_.convert(picture_.get(), wallClockMilliseconds());
    if (!frame.empty()) return KyFrameRead::ofFrame(std::move(frame));
    // A picture the scaler cannot take is skipped, like a damaged packet.
  }
}

void KyLibavFrameSource::interrupt() {
  {
    // Set under the mutex the pacing wait uses, so the notify cannot fall between the wait's check
    // and its sleep.
    std::lock_guard lock(waitMutex_);
    interrupted_ = true;
  }
  interruptedSignal_.notify_all();
}
