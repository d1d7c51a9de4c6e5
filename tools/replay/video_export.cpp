#include "video_export.h"

#include <algorithm>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace remotevideo::replay {

namespace {

enum class Format { None, H264, Vp9 };

// Only the text after the last dot counts, in any case: "Clip.MP4" gives "mp4" and so H264. The
// cast to unsigned char is needed because tolower is undefined for negative char values.
Format formatOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return Format::None;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == "mp4" || ext == "mov") return Format::H264;
    if (ext == "webm" || ext == "mkv") return Format::Vp9;
    return Format::None;
}

std::string avError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

}  // namespace

struct VideoExport::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    // Converted pictures, staged in turn: one being converted, the others with the encoder's thread.
    static constexpr int kFrames = 3;
    AVFrame* frames[kFrames] = {};
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The same conversion on two threads, for a few rows: waking all of swscale's threads
    // costs more than converting a band or two (a record that changes one block). Never one:
    // a context without threads gives other pixels for a slice of rows than a whole conversion.
    SwsContext* fewRowsScaler = nullptr;
    AVFrame* source = nullptr;  // the frame buffer as swscale takes it, without a copy
    int width = 0;              // of the pictures, before rounding up to even
    int height = 0;
    std::vector<uint8_t> padded;  // an odd-sized picture with its last column and row again
    int sourceWidth = 0;          // of the pictures the scaler was set up for
    int sourceHeight = 0;
    int current = 0;      // the frame a picture is staged in
    bool staged = false;  // frames[current] holds a picture not yet encoded
    int64_t stagedMillis = 0;
    int64_t stagedPixels = 0;  // how many changed since the frame before the staged picture
    int maxFps = 30;
    bool deferred = false;  // the staged picture waits for the next one's conversion
    long encoded = 0;
    // Each frame's bands of kBandRows rows whose picture has changed since it was last
    // converted into: a record that changes one block converts a band or two, not the frame.
    static constexpr int kBandRows = 8;
    static constexpr int kFewBands = 8;  // converted by fewRowsScaler
    std::vector<uint8_t> stale[kFrames];

    // The encoder's own thread sends each converted picture to the encoder and writes its
    // packets, while the reader decodes the next record and converts it into another frame.
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock:
    std::deque<int> queue;    // frames handed to the worker, in order
    bool busy[kFrames] = {};  // a frame the worker has not sent yet
    bool stopping = false;
    std::string workerError;
    // Each frame's duration by its time stamp, for its packet: no B-frames, so packets
    // come in the frames' order, but later.
    std::map<int64_t, int64_t> durations;

    ~State() {
        stop();
        sws_freeContext(scaler);
        sws_freeContext(fewRowsScaler);
        av_frame_free(&source);
        av_packet_free(&packet);
        for (AVFrame*& frame : frames) av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Every packet the encoder has ready goes to the file.
    bool drain(std::string& error) {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return error = avError("cannot encode", rc), false;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (auto d = durations.find(packet->pts); d != durations.end()) {
                    packet->duration = d->second;
                    durations.erase(d);
                }
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) return error = avError("cannot write", written), false;
        }
    }

    void work() {
        for (;;) {
            int i = 0;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !queue.empty() || stopping; });
                if (queue.empty()) return;
                i = queue.front();
                queue.pop_front();
            }
            std::string error;
            const int rc = avcodec_send_frame(codec, frames[i]);
            const bool ok = rc >= 0 ? drain(error) : (error = avError("cannot encode", rc), false);
            {
                std::lock_guard<std::mutex> guard(lock);
                busy[i] = false;
                if (!ok && workerError.empty()) workerError = error;
            }
            changed.notify_all();
        }
    }

    // The staged picture goes to the encoder's thread, shown for `durationMillis`.
    bool submit(int64_t durationMillis, std::string& error) {
        frames[current]->pts = stagedMillis;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!workerError.empty()) return error = workerError, false;
            durations[stagedMillis] = durationMillis;
            busy[current] = true;
            queue.push_back(current);
        }
        changed.notify_all();
        if (!worker.joinable()) worker = std::thread([this] { work(); });
        staged = false;
        current = (current + 1) % kFrames;
        ++encoded;
        return true;
    }

    // Waits until frames[current] may be written again.
    void waitForFrame() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return !busy[current]; });
    }

    // Ends the encoder's thread once it has sent what it holds; its error, if any.
    std::string stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable()) worker.join();
        return workerError;
    }
};

// Defined here, not in the header, because unique_ptr can destroy a State only where the type is
// complete.
VideoExport::VideoExport() = default;
VideoExport::~VideoExport() = default;

bool VideoExport::knownFormat(const std::string& path) { return formatOf(path) != Format::None; }

const char* VideoExport::encoderName() const {
    return state_ != nullptr && state_->codec != nullptr ? state_->codec->codec->name : "";
}

bool VideoExport::open(const std::string& path, int width, int height, int quality, int maxFps, std::string& error) {
    const Format kind = formatOf(path);
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no business of the user's
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.maxFps = std::max(maxFps, 1);
    s.width = width;
    s.height = height;
    int rc = avformat_alloc_output_context2(&s.format, nullptr, nullptr, path.c_str());
    if (rc < 0 || kind == Format::None) {
        error = std::string("cannot write a video named ") + path + " (" + knownFormats() + ")";
        return false;
    }
    const AVCodec* encoder =
        kind == Format::H264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder_by_name("libvpx-vp9");
    if (encoder == nullptr) encoder = avcodec_find_encoder(kind == Format::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9);
    if (encoder == nullptr) {
        error = kind == Format::H264 ? "no H.264 encoder in this FFmpeg" : "no VP9 encoder in this FFmpeg";
        return false;
    }
    s.codec = avcodec_alloc_context3(encoder);
    for (AVFrame*& frame : s.frames) frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.codec == nullptr || std::count(std::begin(s.frames), std::end(s.frames), nullptr) > 0 || s.packet == nullptr) {
        return error = "out of memory", false;
    }
    AVCodecContext& c = *s.codec;
    c.width = (width + 1) & ~1;
    c.height = (height + 1) & ~1;
    c.pix_fmt = AV_PIX_FMT_YUV420P;  // what every player decodes
    c.time_base = AVRational{1, 1000};
    c.max_b_frames = 0;
    c.gop_size = 120;  // a key frame every 120 frames at least, for seeking in a player
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_IEC61966_2_1;
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int defaultQuality = kind == Format::H264 ? kDefaultQualityH264 : kDefaultQualityVp9;
    const std::string q = std::to_string(quality >= 0 ? quality : defaultQuality);
    if (kind == Format::H264) {
        av_opt_set(c.priv_data, "preset", "veryfast", 0);
        av_opt_set(c.priv_data, "crf", q.c_str(), 0);
    } else {
        c.bit_rate = 0;  // constant quality
        av_opt_set(c.priv_data, "crf", q.c_str(), 0);
        // The encoder's fastest mode, with its tools for screen content: VP9's best effort
        // takes seconds a frame at desktop sizes.
        av_opt_set(c.priv_data, "deadline", "realtime", 0);
        av_opt_set(c.priv_data, "cpu-used", "8", 0);
        av_opt_set(c.priv_data, "tune-content", "screen", 0);
        av_opt_set(c.priv_data, "row-mt", "1", 0);
    }
    if ((rc = avcodec_open2(&c, encoder, nullptr)) < 0) return error = avError("cannot open the encoder", rc), false;
    s.stream = avformat_new_stream(s.format, nullptr);
    if (s.stream == nullptr) return error = "out of memory", false;
    s.stream->time_base = c.time_base;
    if ((rc = avcodec_parameters_from_context(s.stream->codecpar, &c)) < 0) {
        return error = avError("cannot set up", rc), false;
    }
    if ((rc = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return error = avError(("cannot write " + path).c_str(), rc), false;
    }
    if ((rc = avformat_write_header(s.format, nullptr)) < 0) return error = avError("cannot write the header", rc), false;
    for (AVFrame* frame : s.frames) {
        frame->format = c.pix_fmt;
        frame->width = c.width;
        frame->height = c.height;
        if ((rc = av_frame_get_buffer(frame, 0)) < 0) return error = avError("cannot set up", rc), false;
    }
    s.source = av_frame_alloc();
    if (s.source == nullptr) return error = "out of memory", false;
    return true;
}

long VideoExport::frames() const { return state_ != nullptr ? state_->encoded : 0; }

bool VideoExport::deferred() const { return state_ != nullptr && state_->deferred; }

namespace {

void noRelease(void*, uint8_t*) {}

// The converter for pictures of this size, on `threads` threads (slices of rows each).
SwsContext* makeScaler(int width, int height, const AVCodecContext& c, int threads) {
    SwsContext* scaler = sws_alloc_context();
    if (scaler == nullptr) return nullptr;
    av_opt_set_int(scaler, "srcw", width, 0);
    av_opt_set_int(scaler, "srch", height, 0);
    av_opt_set_int(scaler, "src_format", AV_PIX_FMT_0BGR, 0);
    av_opt_set_int(scaler, "dstw", c.width, 0);
    av_opt_set_int(scaler, "dsth", c.height, 0);
    av_opt_set_int(scaler, "dst_format", c.pix_fmt, 0);
    av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(scaler, "threads", threads, 0);
    if (sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    // Full-range RGB to studio-range BT.709, as the stream says.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    return scaler;
}

// Converts the runs of stale bands of `stale` (kBandRows rows each) into `frame` from the
// whole of `source`, and marks them fresh: up to `fewBands` bands with `few`, more with
// `many`. swscale computes each output row from the whole source as its own threads do for
// their slices, so the rows come out as a full conversion's, on any number of threads.
int convertStale(SwsContext* many, SwsContext* few, int fewBands, AVFrame* frame, const AVFrame* source,
                 std::vector<uint8_t>& stale, int bandRows) {
    const int bands = static_cast<int>(stale.size());
    const auto staleBands = std::count(stale.begin(), stale.end(), uint8_t{1});
    if (staleBands == 0) return 0;
    SwsContext* scaler = staleBands <= fewBands ? few : many;
    const int alignment = sws_receive_slice_alignment(scaler);
    if (alignment <= 0 || bandRows % alignment != 0) {
        std::fill(stale.begin(), stale.end(), uint8_t{1});  // no slices of our bands: the whole picture
        scaler = many;
    }
    int rc = sws_frame_start(scaler, frame, source);
    if (rc >= 0) rc = sws_send_slice(scaler, 0, static_cast<unsigned>(source->height));
    for (int band = 0; band < bands && rc >= 0;) {
        if (stale[static_cast<size_t>(band)] == 0) {
            ++band;
            continue;
        }
        int end = band;
        while (end < bands && stale[static_cast<size_t>(end)] != 0) stale[static_cast<size_t>(end++)] = 0;
        const int top = band * bandRows;
        const int rows = std::min(end * bandRows, frame->height) - top;
        rc = sws_receive_slice(scaler, static_cast<unsigned>(top), static_cast<unsigned>(rows));
        band = end;
    }
    sws_frame_end(scaler);
    if (rc < 0) std::fill(stale.begin(), stale.end(), uint8_t{1});
    return rc;
}

}  // namespace

bool VideoExport::show(const uint8_t* pixels, int stride, int width, int height, Rows changed, int64_t atMillis,
                       int64_t nextMillis, std::string& error) {
    State& s = *state_;
    AVCodecContext& c = *s.codec;
    // The frame interval a time falls in, at the highest rate asked for; the intervals are
    // centred on the frames' times, so that pictures that come at that rate, their times
    // rounded to milliseconds, each have one.
    auto slot = [&s](int64_t millis) { return (millis * s.maxFps + 500) / 1000; };
    bool merged = false;  // into the staged picture, which keeps its time
    const int64_t screen = int64_t{c.width} * int64_t{c.height};
    const int64_t changedPixels = changed.pixels >= 0 ? changed.pixels : screen;
    if (s.staged) {
        // A small change after a small one, soon after it, joins it: a stream of them (typing,
        // a counter) is a few frames a second, each change shown at most kSmallHoldMillis early.
        const bool small = (s.stagedPixels + changedPixels) * kSmallShare < screen;
        if (atMillis <= s.stagedMillis || slot(atMillis) == slot(s.stagedMillis) ||
            (small && atMillis - s.stagedMillis < kSmallHoldMillis)) {
            merged = true;
        } else {
            // A still screen longer than the longest hold is one frame of that length, then this one.
            if (!s.submit(std::min(atMillis - s.stagedMillis, kMaxHoldMillis), error)) return false;
        }
    }
    const bool padding = width == s.width && height == s.height && (c.width != s.width || c.height != s.height);
    const int sourceWidth = padding ? c.width : width;
    const int sourceHeight = padding ? c.height : height;
    // The first picture, one of another size than the last, or one scaled is converted whole.
    const bool whole = s.scaler == nullptr || sourceWidth != s.sourceWidth || sourceHeight != s.sourceHeight ||
                       sourceWidth != c.width || sourceHeight != c.height;
    changed.top = std::clamp(whole ? 0 : changed.top, 0, height);
    changed.bottom = std::clamp(whole ? height : changed.bottom, changed.top, height);
    s.stagedPixels = whole ? screen : (merged ? s.stagedPixels : 0) + changedPixels;
    if (padding) {
        // An odd size: the last column and row again, rather than a scaled picture; only the
        // rows that changed are copied again.
        const size_t row = static_cast<size_t>(c.width) * 4;
        s.padded.resize(row * static_cast<size_t>(c.height));
        const int last = changed.bottom == height ? c.height : changed.bottom;
        for (int y = changed.top; y < last; ++y) {
            uint8_t* to = &s.padded[row * static_cast<size_t>(y)];
            const uint8_t* from = pixels + static_cast<size_t>(stride) * static_cast<size_t>(std::min(y, s.height - 1));
            std::memcpy(to, from, static_cast<size_t>(s.width) * 4);
            if (c.width != s.width) std::memcpy(to + static_cast<size_t>(s.width) * 4, from + (s.width - 1) * 4, 4);
        }
        pixels = s.padded.data();
        stride = static_cast<int>(row);
        width = c.width;
        height = c.height;
    }
    const int bands = (c.height + State::kBandRows - 1) / State::kBandRows;
    if (s.scaler == nullptr || width != s.sourceWidth || height != s.sourceHeight) {
        sws_freeContext(s.scaler);
        sws_freeContext(s.fewRowsScaler);
        const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
        s.scaler = makeScaler(width, height, c, threads);
        s.fewRowsScaler = makeScaler(width, height, c, 2);
        if (s.scaler == nullptr || s.fewRowsScaler == nullptr) return error = "cannot convert the picture", false;
        s.sourceWidth = width;
        s.sourceHeight = height;
    }
    if (whole) {
        for (auto& stale : s.stale) stale.assign(static_cast<size_t>(bands), 1);
    } else if (changed.top < changed.bottom) {
        // The rows of the video the changed rows reach: the chroma rows are filtered from
        // about five rows on either side (at 4:2:0, bicubic).
        constexpr int kReach = 8;
        const int from = std::max(changed.top - kReach, 0) / State::kBandRows;
        const int to =
            std::min((std::min(changed.bottom, c.height) + kReach + State::kBandRows - 1) / State::kBandRows, bands);
        for (auto& stale : s.stale) std::fill(stale.begin() + from, stale.begin() + to, uint8_t{1});
    }
    const int64_t shownAt = merged ? s.stagedMillis : atMillis;
    if (nextMillis >= 0 && (nextMillis <= shownAt || slot(nextMillis) == slot(shownAt))) {
        // The next picture takes this one's place: its conversion does this one's rows too.
        s.staged = true;
        s.stagedMillis = shownAt;
        s.deferred = true;
        return true;
    }
    s.deferred = false;
    s.waitForFrame();  // the staged frame is never with the encoder; one just taken may be
    AVFrame* frame = s.frames[s.current];
    int rc = av_frame_make_writable(frame);
    if (rc < 0) return error = avError("cannot encode", rc), false;
    // The frame buffer itself, at its stride, in a buffer that swscale refers to and never frees.
    av_frame_unref(s.source);
    s.source->format = AV_PIX_FMT_0BGR;
    s.source->width = width;
    s.source->height = height;
    s.source->linesize[0] = stride;
    s.source->data[0] = const_cast<uint8_t*>(pixels);
    s.source->buf[0] =
        av_buffer_create(const_cast<uint8_t*>(pixels), static_cast<size_t>(stride) * static_cast<size_t>(height), noRelease,
                         nullptr, AV_BUFFER_FLAG_READONLY);
    if (s.source->buf[0] == nullptr) return error = "out of memory", false;
    rc = convertStale(s.scaler, s.fewRowsScaler, State::kFewBands, frame, s.source, s.stale[s.current], State::kBandRows);
    av_frame_unref(s.source);
    if (rc < 0) return error = avError("cannot convert the picture", rc), false;
    s.staged = true;
    if (!merged) s.stagedMillis = atMillis;
    return true;
}

std::vector<uint8_t> VideoExport::stagedPicture() const {
    std::vector<uint8_t> planes;
    if (state_ == nullptr || !state_->staged) return planes;
    const AVFrame* frame = state_->frames[state_->current];
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? frame->width : (frame->width + 1) / 2;
        const int h = p == 0 ? frame->height : (frame->height + 1) / 2;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
            planes.insert(planes.end(), row, row + w);
        }
    }
    return planes;
}

bool VideoExport::finish(int64_t endMillis, std::string& error) {
    State& s = *state_;
    if (s.staged && !s.submit(std::clamp<int64_t>(endMillis - s.stagedMillis, 1, kMaxHoldMillis), error)) return false;
    if (std::string failed = s.stop(); !failed.empty()) return error = failed, false;
    int rc = avcodec_send_frame(s.codec, nullptr);
    if (rc < 0) return error = avError("cannot encode", rc), false;
    if (!s.drain(error)) return false;
    if ((rc = av_write_trailer(s.format)) < 0) return error = avError("cannot write the end of the video", rc), false;
    if ((rc = avio_closep(&s.format->pb)) < 0) return error = avError("cannot write the video", rc), false;
    return true;
}

}  // namespace remotevideo::replay
