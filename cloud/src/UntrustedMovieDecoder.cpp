/*
 * Decodes an in-memory movie under a budget. open runs these steps in order: the kind check
 * against the accepted table, the container opened through readBytes and seekBytes over movie_ and
 * position_, the choice of the first video stream, the container's own figures, and the decoder.
 * Each step stops at its first failure with a fixed refusal. read then loops: decodeNext pulls
 * pictures and calls feedDecoder for packets whenever the decoder wants more, admitPicture counts
 * each picture against the budget, and the converter turns the picture into a frame, skipping any
 * it returns empty.
 */
#include "UntrustedMovieDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VideoRefusals.h"

namespace {

constexpr int kReadBufferBytes = 32 << 10;
// A camera starts and stalls: this many pictures are allowed beyond the pace over their span.
constexpr int64_t kPaceAllowance = 30;
// Packets of every stream, audio included, a session's frames may come with.
constexpr int64_t kPacketsPerFrame = 8;
// With the default budget, 256 + 8 × 3600 = 29 056 packets of any stream may be read before the
// movie is refused as too long.
constexpr int64_t kPacketAllowance = 256;
// The header of a session movie is a few kilobytes; probing and analysis stay short.
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int64_t kAnalyzeMicroseconds = 5 * AV_TIME_BASE;
// More streams than this make the header read fail.
constexpr int kMaxStreams = 8;

// Nothing a movie names (HLS segments, concat entries, QuickTime data references) is ever opened.
int refuseNestedInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// FFmpeg frees its whitelist strings with the context, so it must be handed its own copies.
char* ownedCopy(const std::string& text) { return av_strdup(text.c_str()); }

}  // namespace

void AVIOContextDeleter::operator()(AVIOContext* context) const {
  if (context == nullptr) return;
  av_freep(&context->buffer);  // FFmpeg may have replaced the buffer it was given
  avio_context_free(&context);
}

UntrustedMovieDecoder::UntrustedMovieDecoder(const std::vector<uint8_t>& movie, const KyCaptureOptions& output,
                                             const MovieBudget& budget)
    : movie_(movie), budget_(budget), converter_(output) {}

// Copies what is left, up to size, from position_; nothing left means end. Example: a 100-byte
// movie at position 90, asked for 32 768, gives 10 bytes, then AVERROR_EOF.
int UntrustedMovieDecoder::readBytes(void* self, uint8_t* buffer, int size) {
  auto* decoder = static_cast<UntrustedMovieDecoder*>(self);
  const size_t left = decoder->movie_.size() - decoder->position_;
  const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
  if (count == 0) return AVERROR_EOF;
  std::memcpy(buffer, decoder->movie_.data() + decoder->position_, count);
  decoder->position_ += count;
  return static_cast<int>(count);
}

// AVSEEK_FORCE is ignored, and AVSEEK_SIZE answers the length without moving. A target outside
// 0..size is refused and position_ stays put: with 100 bytes, SEEK_END −10 lands on 90, and
// SEEK_CUR +20 from there fails.
int64_t UntrustedMovieDecoder::seekBytes(void* self, int64_t offset, int whence) {
  auto* decoder = static_cast<UntrustedMovieDecoder*>(self);
  const auto size = static_cast<int64_t>(decoder->movie_.size());
  int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(decoder->position_) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
  }
  if (target < 0 || target > size) return AVERROR(EINVAL);
  decoder->position_ = static_cast<size_t>(target);
  return target;
}

bool UntrustedMovieDecoder::open(std::string& error) {
  const AcceptedContainer* container = acceptedContainerOf(movie_.data(), movie_.size());
  if (container == nullptr) {
    error = video_refusal::kNotAccepted;
    return false;
  }
  if (!openContainer(*container, error) || !chooseVideoStream(*container, error) || !checkContainerFigures(error)) {
    return false;
  }
  return openDecoder(error);
}

bool UntrustedMovieDecoder::openContainer(const AcceptedContainer& container, std::string& error) {
  // Preset so every early false carries kNotReadable; success leaves it set too, and openDecoder
  // clears it last.
  error = video_refusal::kNotReadable;
  kyQuietLibavLogs();
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferBytes));
  if (buffer == nullptr) return false;
  // No write flag or callback makes the context read-only; this is the opaque pointer the
  // callbacks get back.
  reader_.reset(avio_alloc_context(buffer, kReadBufferBytes, 0, this, &readBytes, nullptr, &seekBytes));
  if (!reader_) {
    // The context was not made, so the buffer is still owned here.
    av_free(buffer);
    return false;
  }
  AVFormatContext* context = avformat_alloc_context();
  // From here on the buffer belongs to reader_ and its deleter.
  if (context == nullptr) return false;
  context->pb = reader_.get();
  // With custom I/O, closing the input leaves pb alone; reader_ frees it.
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->format_whitelist = ownedCopy(acceptedFormatWhitelist());
  context->codec_whitelist = ownedCopy(acceptedCodecWhitelist());
  context->protocol_whitelist = ownedCopy("none");
  context->io_open = &refuseNestedInput;
  context->probesize = kProbeBytes;
  context->max_analyze_duration = kAnalyzeMicroseconds;
  context->max_streams = kMaxStreams;
  AVDictionary* settings = nullptr;
  // These are options of the QuickTime/MP4 demuxer: it neither follows data references nor
  // resolves them as absolute paths.
  av_dict_set(&settings, "enable_drefs", "0", 0);
  av_dict_set(&settings, "use_absolute_path", "0", 0);
  // The demuxer is the table's, forced: the bytes are never probed by every demuxer FFmpeg has.
  const int opened = avformat_open_input(&context, "", av_find_input_format(container.demuxer), &settings);
  av_dict_free(&settings);
  if (opened < 0) return false;  // the context is freed on failure
  input_.reset(context);
  return true;
}

bool UntrustedMovieDecoder::chooseVideoStream(const AcceptedContainer& container, std::string& error) {
  // The first video stream wins; every other stream, later video ones included, is discarded. No
  // video stream means kNotReadable; a codec the container's entry does not list leaves codec_
  // null, which means kNotAccepted.
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    AVStream* stream = input_->streams[i];
    if (streamIndex_ < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      streamIndex_ = static_cast<int>(i);
      codec_ = acceptedCodecOf(container, stream->codecpar->codec_id);
    } else {
      stream->discard = AVDISCARD_ALL;  // never decoded, skipped by the demuxer where it can
    }
  }
  if (streamIndex_ < 0) {
    error = video_refusal::kNotReadable;
    return false;
  }
  if (codec_ == nullptr) {
    error = video_refusal::kNotAccepted;
    return false;
  }
  return true;
}

bool UntrustedMovieDecoder::checkContainerFigures(std::string& error) const {
  const AVStream* stream = input_->streams[streamIndex_];
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->width <= 0 || parameters->height <= 0) {
    error = video_refusal::kNotReadable;
    return false;
  }
  if (parameters->width > budget_.maxSide || parameters->height > budget_.maxSide) {
    error = video_refusal::kTooLarge;
    return false;
  }
  double seconds = 0;
  // seconds is the larger of the container's and the stream's durations, or 0 when neither is
  // known, which skips the pace test; an unknown nb_frames is 0 and passes.
  if (input_->duration != AV_NOPTS_VALUE) seconds = static_cast<double>(input_->duration) / AV_TIME_BASE;
  if (stream->duration != AV_NOPTS_VALUE) {
    seconds = std::max(seconds, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
  }
  if (seconds * 1000 > static_cast<double>(budget_.maxDurationMs) || stream->nb_frames > budget_.maxFrames) {
    error = video_refusal::kTooLong;
    return false;
  }
  // A container without a duration (a browser's live recording) is paced by its pictures' times.
  if (seconds > 0 && static_cast<double>(stream->nb_frames) > kPaceAllowance + seconds * budget_.maxFrameRate) {
    error = video_refusal::kTooFast;
    return false;
  }
  return true;
}

bool UntrustedMovieDecoder::openDecoder(std::string& error) {
  error = video_refusal::kNotReadable;
  const AVStream* stream = input_->streams[streamIndex_];
  // The decoder is found by the table's decoder name rather than by codec id, so only that
  // implementation runs.
  const AVCodec* decoder = avcodec_find_decoder_by_name(codec_->decoder);
  if (decoder == nullptr) return false;
  decoder_.reset(avcodec_alloc_context3(decoder));
  if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0) return false;
  decoder_->codec_whitelist = ownedCopy(acceptedCodecWhitelist());
  decoder_->thread_count = 1;  // one thread: the worker's confinement allows no other
  // With the default budget this is 1080 × 1080 = 1 166 400 pixels; a larger picture fails inside
  // the decoder.
  decoder_->max_pixels = static_cast<int64_t>(budget_.maxSide) * budget_.maxSide;
  if (avcodec_open2(decoder_.get(), decoder, nullptr) < 0) return false;
  picture_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!picture_ || !packet_) return false;
  // frameRate_ only dates pictures that have no timestamp; a zero denominator leaves it 0.
  const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  frameRate_ = rate.den > 0 ? av_q2d(rate) : 0;
  error.clear();
  return true;
}

// At the end of input a null packet is sent once to start draining, and true lets decodeNext
// collect the held-back pictures until AVERROR_EOF. Packets of other streams are counted but never
// sent.
bool UntrustedMovieDecoder::feedDecoder(std::string& error) {
  const int result = av_read_frame(input_.get(), packet_.get());
  if (result == AVERROR_EOF) {
    if (!draining_) avcodec_send_packet(decoder_.get(), nullptr);  // hand out the pictures held back
    draining_ = true;
    return true;
  }
  if (result < 0) {
    error = video_refusal::kBreaksOff;
    return false;
  }
  const bool ours = packet_->stream_index == streamIndex_;
  const int sent = ours ? avcodec_send_packet(decoder_.get(), packet_.get()) : 0;
  av_packet_unref(packet_.get());
  if (++packets_ > kPacketAllowance + kPacketsPerFrame * budget_.maxFrames) {
    error = video_refusal::kTooLong;
    return false;
  }
  // A device's own recording decodes without a fault: a damaged packet is a movie to refuse.
  if (sent < 0) {
    error = video_refusal::kBreaksOff;
    return false;
  }
  return true;
}

KyFrameRead::Status UntrustedMovieDecoder::decodeNext(std::string& error) {
  for (;;) {
    av_frame_unref(picture_.get());
    const int result = avcodec_receive_frame(decoder_.get(), picture_.get());
    if (result == 0) return admitPicture(error) ? KyFrameRead::Status::Frame : KyFrameRead::Status::Failed;
    if (result == AVERROR_EOF) return KyFrameRead::Status::End;
    // EAGAIN asks for more input; while draining, or for any other code, the movie breaks off.
    if (result != AVERROR(EAGAIN) || draining_) {
      error = video_refusal::kBreaksOff;
      return KyFrameRead::Status::Failed;
    }
    if (!feedDecoder(error)) return KyFrameRead::Status::Failed;
  }
}

double UntrustedMovieDecoder::pictureSeconds() const {
  const AVStream* stream = input_->streams[streamIndex_];
  const int64_t pts = picture_->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE) return static_cast<double>(pts) * av_q2d(stream->time_base);
  // Without a timestamp the picture is dated by its index, with pictures_ already counting it: the
  // 3rd picture at 30 a second is at 2/30 s.
  return frameRate_ > 0 ? static_cast<double>(pictures_ - 1) / frameRate_ : 0;
}

bool UntrustedMovieDecoder::admitPicture(std::string& error) {
  const int width = picture_->width, height = picture_->height;
  // The picture is counted before any check, so a refused or later skipped picture still uses the
  // budget.
  if (++pictures_ > budget_.maxFrames) {
    error = video_refusal::kTooLong;
    return false;
  }
  if (width <= 0 || height <= 0) {
    error = video_refusal::kBreaksOff;
    return false;
  }
  if (width > budget_.maxSide || height > budget_.maxSide) {
    error = video_refusal::kTooLarge;
    return false;
  }
  if (pictures_ == 1) {
    width_ = width;
    height_ = height;
  } else if (width != width_ || height != height_) {
    error = video_refusal::kSizeChanges;
    return false;
  }
  pixels_ += static_cast<int64_t>(width) * height;
  if (pixels_ > budget_.maxPixels) {
    error = video_refusal::kTooMuchPicture;
    return false;
  }
  const double seconds = pictureSeconds();
  if (!firstPictureSeconds_) firstPictureSeconds_ = latestPictureSeconds_ = seconds;
  // Keeping the maximum means a picture dated earlier cannot shrink the span.
  latestPictureSeconds_ = std::max(latestPictureSeconds_, seconds);
  const double span = latestPictureSeconds_ - *firstPictureSeconds_;
  if (span * 1000 > static_cast<double>(budget_.maxDurationMs)) {
    error = video_refusal::kTooLong;
    return false;
  }
  // Example at 60 a second: over a 2 s span, 30 + 120 = 150 pictures pass, and the 151st is
  // kTooFast.
  if (static_cast<double>(pictures_) > kPaceAllowance + span * budget_.maxFrameRate) {
    error = video_refusal::kTooFast;
    return false;
  }
  lastPresentationMs_ = std::llround((seconds - *firstPictureSeconds_) * 1000);
  return true;
}

KyFrameRead UntrustedMovieDecoder::read() {
  // No decoder means open was not called or failed.
  if (!decoder_) return KyFrameRead::ofStatus(KyFrameRead::Status::Failed, video_refusal::kNotReadable);
  for (;;) {
    std::string error;
    const KyFrameRead::Status status = decodeNext(error);
    if (status != KyFrameRead::Status::Frame) return KyFrameRead::ofStatus(status, error);
    KySampleBuffer frame = converter_.convert(picture_.get(), lastPresentationMs_);
    // An empty conversion goes on to the next picture.
    if (!frame.empty()) return KyFrameRead::ofFrame(std::move(frame));
  }
}
