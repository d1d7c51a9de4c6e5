/*
 * Turns a run of timed pictures into an H.264 or VP9 file by passing each through colour
 * conversion, the encoder and the muxer. Opening sets up the whole chain and writes the
 * container's header. Each added picture is padded or scaled to the coded size, converted to YUV
 * and sent, and whatever packets are then ready go to the file. Finishing flushes the encoder
 * before the trailer is written, so the calls must come in that order, with none after a failed
 * open. All FFmpeg objects live in one state object, whose destructor also cleans up after a
 * partial setup.
 */
#include "video_export.h"

#include <algorithm>
#include <cstring>
#include <map>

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

// Owns every FFmpeg object of one export. Pointers start null, so the destructor can run whichever
// step of open failed.
struct VideoExport::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0;   // of the pictures, before rounding up to even
    int height = 0;
    sim::Picture padded;
    int sourceWidth = 0;  // of the pictures the scaler was set up for
    int sourceHeight = 0;
    // Each frame's duration by its time stamp, for its packet: no B-frames, so packets
    // come in the frames' order, but later.
    std::map<int64_t, int64_t> durations;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // The free functions above accept null, but reading pb needs a context. After a successful
        // finish pb is already null, so the file is not closed twice.
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Every packet the encoder has ready goes to the file.
    bool drain(std::string& error) {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame first, AVERROR_EOF that it is fully
            // flushed. Both end the loop as success.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return error = avError("cannot encode", rc), false;
            // The lookup must precede the rescaling, while pts is still the millisecond key that
            // add stored. Setting the duration here also lets it be rescaled with the time stamps:
            // in a stream counting 1/16000 s, a start of 40 becomes 640.
            if (auto d = durations.find(packet->pts); d != durations.end()) {
                packet->duration = d->second;
                durations.erase(d);
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the next
            // round can reuse it.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) return error = avError("cannot write", written), false;
        }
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

bool VideoExport::open(const std::string& path, int width, int height, int quality, std::string& error) {
    const Format kind = formatOf(path);
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no business of the user's
    // A second open drops the earlier export's state. After a failure the partly filled one stays
    // until the next open or the destructor.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.width = width;
    s.height = height;
    int rc = avformat_alloc_output_context2(&s.format, nullptr, nullptr, path.c_str());
    // FFmpeg recognises many more extensions than the export supports, so its success alone is not
    // enough.
    if (rc < 0 || kind == Format::None) {
        error = std::string("cannot write a video named ") + path + " (" + knownFormats() + ")";
        return false;
    }
    // The named encoders come first because the private options set below are theirs; any other
    // encoder for the same codec is the fallback.
    const AVCodec* encoder = kind == Format::H264 ? avcodec_find_encoder_by_name("libx264")
                                                  : avcodec_find_encoder_by_name("libvpx-vp9");
    if (encoder == nullptr) encoder = avcodec_find_encoder(kind == Format::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9);
    if (encoder == nullptr) {
        error = kind == Format::H264 ? "no H.264 encoder in this FFmpeg" : "no VP9 encoder in this FFmpeg";
        return false;
    }
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) return error = "out of memory", false;
    AVCodecContext& c = *s.codec;
    // Rounds up to even: 641 becomes 642, while 640 stays 640.
    c.width = (width + 1) & ~1;
    c.height = (height + 1) & ~1;
    c.pix_fmt = AV_PIX_FMT_YUV420P;  // what every player decodes
    // One tick is a millisecond, so add can use startMillis directly as pts.
    c.time_base = AVRational{1, 1000};
    c.max_b_frames = 0;
    c.gop_size = 120;  // a key frame every 120 frames at least, for seeking in a player
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_IEC61966_2_1;
    // Such containers keep the codec's headers in the file header, so the encoder must be told
    // before it is opened.
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int defaultQuality = kind == Format::H264 ? kDefaultQualityH264 : kDefaultQualityVp9;
    const std::string q = std::to_string(quality >= 0 ? quality : defaultQuality);
    if (kind == Format::H264) {
        av_opt_set(c.priv_data, "preset", "veryfast", 0);
        av_opt_set(c.priv_data, "crf", q.c_str(), 0);
    } else {
        // With a bit rate set, libvpx would treat crf as a limit within that rate instead.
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
    // Only a request: writing the header may change it, which is why drain rescales to the
    // stream's own time base.
    s.stream->time_base = c.time_base;
    // Copied after the encoder is opened, since opening it can produce the header data the
    // container needs.
    if ((rc = avcodec_parameters_from_context(s.stream->codecpar, &c)) < 0) {
        return error = avError("cannot set up", rc), false;
    }
    if ((rc = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        return error = avError(("cannot write " + path).c_str(), rc), false;
    }
    if ((rc = avformat_write_header(s.format, nullptr)) < 0) return error = avError("cannot write the header", rc), false;
    s.frame->format = c.pix_fmt;
    s.frame->width = c.width;
    s.frame->height = c.height;
    if ((rc = av_frame_get_buffer(s.frame, 0)) < 0) return error = avError("cannot set up", rc), false;
    return true;
}

// Each start time should be later than the last: it is both the frame's pts and the key of its
// duration, so a repeat would overwrite the earlier entry.
bool VideoExport::add(const sim::Picture& picture, int64_t startMillis, int64_t durationMillis, std::string& error) {
    State& s = *state_;
    AVCodecContext& c = *s.codec;
    const sim::Picture* source = &picture;
    if (picture.width == s.width && picture.height == s.height && (c.width != s.width || c.height != s.height)) {
        // An odd size: the last column and row again, rather than a scaled picture.
        if (s.padded.width != c.width) s.padded = sim::Picture(c.width, c.height);
        for (int y = 0; y < c.height; ++y) {
            // With height 5 coded as 6, row 5 is copied from row 4.
            const int from = std::min(y, s.height - 1);
            std::memcpy(s.padded.at(0, y), picture.at(0, from), static_cast<size_t>(s.width) * 4);
            if (c.width != s.width) std::memcpy(s.padded.at(s.width, y), picture.at(s.width - 1, from), 4);
        }
        source = &s.padded;
    }
    // The scaler is kept while the source size stays the same. With source and coded sizes equal
    // it only converts colours.
    if (s.scaler == nullptr || source->width != s.sourceWidth || source->height != s.sourceHeight) {
        sws_freeContext(s.scaler);
        s.scaler = sws_getContext(source->width, source->height, AV_PIX_FMT_0BGR, c.width, c.height, c.pix_fmt,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (s.scaler == nullptr) return error = "cannot convert the picture", false;
        // Full-range RGB to studio-range BT.709, as the stream says.
        sws_setColorspaceDetails(s.scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 0, 1 << 16, 1 << 16);
        s.sourceWidth = source->width;
        s.sourceHeight = source->height;
    }
    // The encoder may still hold the previous picture's buffer; writing into it directly would
    // alter a frame not yet encoded.
    int rc = av_frame_make_writable(s.frame);
    if (rc < 0) return error = avError("cannot encode", rc), false;
    const uint8_t* planes[1] = {source->pixels.data()};
    const int strides[1] = {source->width * 4};
    sws_scale(s.scaler, planes, strides, 0, source->height, s.frame->data, s.frame->linesize);
    s.frame->pts = startMillis;
    // Stored before sending, because the packet may come out in this same call. Zero or negative
    // durations become 1 ms.
    s.durations[startMillis] = std::max<int64_t>(durationMillis, 1);
    if ((rc = avcodec_send_frame(&c, s.frame)) < 0) return error = avError("cannot encode", rc), false;
    return s.drain(error);
}

bool VideoExport::finish(std::string& error) {
    State& s = *state_;
    // A null frame starts the flush, after which the encoder accepts no more pictures.
    int rc = avcodec_send_frame(s.codec, nullptr);
    if (rc < 0) return error = avError("cannot encode", rc), false;
    if (!s.drain(error)) return false;
    if ((rc = av_write_trailer(s.format)) < 0) return error = avError("cannot write the end of the video", rc), false;
    // Closed here rather than left to the destructor, so that an error in writing the last
    // buffered bytes is reported.
    if ((rc = avio_closep(&s.format->pb)) < 0) return error = avError("cannot write the video", rc), false;
    return true;
}

}  // namespace remotevideo::replay
