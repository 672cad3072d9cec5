// Container reading through libavformat: recognising a container, opening it
// from a file or from memory, listing its audio tracks, the track choice, and
// the packets of the chosen track.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "container_impl.h"

namespace fx::source {

namespace {

// The demuxers this layer uses. Playlist and concatenation formats (which
// would open further files or network addresses named inside the input) are
// not among them, and only the local file protocol is allowed.
constexpr const char *kFormats =
    "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,mpegts,mpeg,eac3,ac3,dts,dtshd,truehd,mlp,aac,flac,ogg,"
    "mp3,wav,w64,aiff,caf,asf,avi";
constexpr int kIoBuffer = 1 << 16;
constexpr double kTruncationSlack = 0.25;  // seconds a track may end before its declared length
constexpr int64_t kTailBytes = 4 << 20;    // end of a stream read to find where its tracks end

// libav's own log lines would reach the console beside our messages; every
// cause this layer reports comes back through its results instead.
void QuietLibav() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Once a module that uses this layer is loaded, the libav libraries stay
// loaded for the rest of the process, even when the module is unloaded (the
// engine loads and unloads its input module for every file): loading their
// hundred-odd dependencies again costs time, and some of those allocate at
// load and cannot be unloaded cleanly (libgcrypt, pixman).
void KeepLibavLoaded(const void *symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
const struct LibavPin {
  LibavPin() {
    KeepLibavLoaded(reinterpret_cast<const void *>(&avformat_open_input));
    KeepLibavLoaded(reinterpret_cast<const void *>(&avcodec_find_decoder));
    KeepLibavLoaded(reinterpret_cast<const void *>(&av_log_set_level));
  }
} g_libavPin;

int ReadMemory(void *opaque, uint8_t *buf, int size) {
  auto *m = static_cast<MemoryInput *>(opaque);
  const size_t n = std::min(static_cast<size_t>(size), m->size - m->pos);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void *opaque, int64_t offset, int whence) {
  auto *m = static_cast<MemoryInput *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(m->size);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(m->pos);
  else if (whence == SEEK_END) base = static_cast<int64_t>(m->size);
  else if (whence != SEEK_SET) return -1;
  const int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(target);
  return target;
}

std::string Tag(const AVDictionary *dict, const char *key) {
  const AVDictionaryEntry *e = av_dict_get(dict, key, nullptr, 0);
  return e != nullptr && e->value != nullptr ? e->value : "";
}

// "01:23:45.678000000" (Matroska's DURATION tag) in seconds; 0 when unreadable.
double ParseClock(const std::string &text) {
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &h, &m, &s) != 3 || h < 0 || m < 0 || !(s >= 0)) return 0;
  return h * 3600.0 + m * 60.0 + s;
}

double Seconds(int64_t ts, AVRational tb) {
  return ts == AV_NOPTS_VALUE ? 0 : static_cast<double>(ts) * av_q2d(tb);
}

std::string CodecDisplayName(const AVCodecParameters *par) {
  switch (par->codec_id) {
    case AV_CODEC_ID_AC3: return "AC-3";
    case AV_CODEC_ID_EAC3: return "E-AC-3";
    case AV_CODEC_ID_TRUEHD: return "TrueHD";
    case AV_CODEC_ID_MLP: return "MLP";
    case AV_CODEC_ID_AAC: return "AAC";
    case AV_CODEC_ID_FLAC: return "FLAC";
    case AV_CODEC_ID_OPUS: return "Opus";
    case AV_CODEC_ID_VORBIS: return "Vorbis";
    case AV_CODEC_ID_MP3: return "MP3";
    case AV_CODEC_ID_MP2: return "MP2";
    case AV_CODEC_ID_ALAC: return "ALAC";
    case AV_CODEC_ID_DTS: {
      const char *profile = avcodec_profile_name(par->codec_id, par->profile);
      return profile != nullptr ? profile : "DTS";
    }
    default: break;
  }
  if (par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT) return "PCM";
  return avcodec_get_name(par->codec_id);
}

std::string LayoutName(const AVChannelLayout &layout) {
  char text[128] = {};
  if (layout.nb_channels <= 0 || av_channel_layout_describe(&layout, text, sizeof text) < 0) return "";
  return text;
}

TrackInfo Describe(const AVFormatContext *fmt, const AVStream *st) {
  const AVCodecParameters *par = st->codecpar;
  TrackInfo t;
  t.streamId = st->id;
  t.codec = avcodec_get_name(par->codec_id);
  t.codecName = CodecDisplayName(par);
  t.channels = par->ch_layout.nb_channels;
  t.layout = LayoutName(par->ch_layout);
  t.positions = ChannelsOf(par->ch_layout);
  t.frameSamples = par->frame_size;
  t.sampleRateHz = par->sample_rate;
  t.bitRate = par->bit_rate;
  if (t.bitRate <= 0) t.bitRate = std::atoll(Tag(st->metadata, "BPS").c_str());
  t.language = Tag(st->metadata, "language");
  if (t.language == "und") t.language.clear();
  t.title = Tag(st->metadata, "title");
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) t.durationSec = Seconds(st->duration, st->time_base);
  if (t.durationSec <= 0) t.durationSec = ParseClock(Tag(st->metadata, "DURATION"));
  if (t.durationSec <= 0 && fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
    t.durationSec = static_cast<double>(fmt->duration) / AV_TIME_BASE;
  t.decodable = avcodec_find_decoder(par->codec_id) != nullptr;
  return t;
}

// Bytes with the zero padding libavformat's probes may read past the end.
std::vector<uint8_t> Padded(const uint8_t *head, size_t size) {
  std::vector<uint8_t> buf(size + AVPROBE_PADDING_SIZE, 0);
  if (size > 0) std::memcpy(buf.data(), head, size);
  return buf;
}

const AVInputFormat *Probe(const uint8_t *head, size_t size) {
  if (head == nullptr || size == 0) return nullptr;
  QuietLibav();
  std::vector<uint8_t> buf = Padded(head, std::min<size_t>(size, 1 << 20));
  AVProbeData pd{};
  pd.filename = "";
  pd.buf = buf.data();
  pd.buf_size = static_cast<int>(buf.size() - AVPROBE_PADDING_SIZE);
  int score = AVPROBE_SCORE_RETRY;
  const AVInputFormat *f = av_probe_input_format2(&pd, 1, &score);
  if (f == nullptr || av_match_list(f->name, kFormats, ',') <= 0) return nullptr;
  return f;
}

// Transport and program streams state no length: libavformat estimates it
// from the time stamps of PES headers near the end, which fall a packet or
// two short of the last frame. The frames near the end give the true end of
// each track. The reading position is back at the start afterwards.
void MeasureStreamEnds(Container::Impl &d) {
  AVFormatContext *fmt = d.fmt;
  if (fmt->duration_estimation_method != AVFMT_DURATION_FROM_PTS || fmt->pb == nullptr ||
      (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0)
    return;
  const int64_t size = avio_size(fmt->pb);
  if (size <= 0 || av_seek_frame(fmt, -1, std::max<int64_t>(0, size - kTailBytes), AVSEEK_FLAG_BYTE) < 0) return;
  std::vector<int64_t> end(fmt->nb_streams, AV_NOPTS_VALUE);
  while (av_read_frame(fmt, d.packet) >= 0) {
    const AVPacket *p = d.packet;
    if (p->pts != AV_NOPTS_VALUE && p->stream_index >= 0 && static_cast<unsigned>(p->stream_index) < fmt->nb_streams) {
      int64_t &e = end[static_cast<size_t>(p->stream_index)];
      e = std::max(e == AV_NOPTS_VALUE ? INT64_MIN : e, p->pts + std::max<int64_t>(p->duration, 0));
    }
    av_packet_unref(d.packet);
  }
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const AVStream *st = fmt->streams[d.streamOfTrack[i]];
    const int64_t e = end[static_cast<size_t>(st->index)];
    if (e != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE && e > st->start_time)
      d.tracks[i].durationSec = Seconds(e - st->start_time, st->time_base);
  }
  av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE);
}

// Back to the first packet: by byte for streams that state no index (a time
// seek there lands near, not on, the first packet), else by time.
bool Rewind(AVFormatContext *fmt) {
  if (fmt->duration_estimation_method == AVFMT_DURATION_FROM_PTS && av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0)
    return true;
  return av_seek_frame(fmt, -1, fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0, AVSEEK_FLAG_BACKWARD) >= 0 ||
         avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, 0) >= 0;
}

}  // namespace

std::string AvErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Container::Impl::~Impl() {
  av_packet_free(&packet);
  avformat_close_input(&fmt);
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

Container::Container(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Container::~Container() = default;

bool Container::IsProgramStream(const uint8_t *head, size_t size) {
  return size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA;
}

bool Container::LooksLikeContainer(const uint8_t *head, size_t size) {
  const AVInputFormat *f = Probe(head, size);
  // Raw AC-3 and WAV files (AC-3 inside) are the AC-3 core's own.
  return f != nullptr && std::strcmp(f->name, "ac3") != 0 && std::strcmp(f->name, "wav") != 0;
}

namespace {

// A program stream (pack header first) is always read by the program-stream
// demuxer: probing alone takes one whose audio starts after many video packs
// for a raw AC-3 stream.
std::unique_ptr<Container::Impl> OpenImpl(const char *path, const uint8_t *data, size_t size, bool programStream,
                                          std::string *error) {
  QuietLibav();
  auto impl = std::make_unique<Container::Impl>();
  auto fail = [&](const std::string &cause) {
    if (error != nullptr) *error = cause;
    return nullptr;
  };
  impl->fmt = avformat_alloc_context();
  impl->packet = av_packet_alloc();
  if (impl->fmt == nullptr || impl->packet == nullptr) return fail("out of memory");
  impl->fmt->format_whitelist = av_strdup(kFormats);
  impl->fmt->protocol_whitelist = av_strdup("file");
  if (path == nullptr) {
    impl->memory = MemoryInput{data, size, 0};
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBuffer));
    if (buffer == nullptr) return fail("out of memory");
    impl->io = avio_alloc_context(buffer, kIoBuffer, 0, &impl->memory, ReadMemory, nullptr, SeekMemory);
    if (impl->io == nullptr) {
      av_free(buffer);
      return fail("out of memory");
    }
    impl->fmt->pb = impl->io;
    impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  int r = avformat_open_input(&impl->fmt, path != nullptr ? path : "", programStream ? av_find_input_format("mpeg") : nullptr,
                              nullptr);
  if (r < 0) {
    // avformat_open_input frees the context on failure.
    impl->fmt = nullptr;
    if (r == AVERROR(ENOENT) || r == AVERROR(EACCES) || r == AVERROR(EISDIR)) return fail(AvErrorText(r));
    return fail("not a container that can be read (" + AvErrorText(r) + ")");
  }
  impl->format = impl->fmt->iformat->name;
  r = avformat_find_stream_info(impl->fmt, nullptr);
  if (r < 0) return fail("damaged container: cannot read its streams (" + AvErrorText(r) + ")");

  for (unsigned i = 0; i < impl->fmt->nb_streams; ++i) {
    const AVStream *st = impl->fmt->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    impl->tracks.push_back(Describe(impl->fmt, st));
    impl->streamOfTrack.push_back(static_cast<int>(i));
  }
  // A program stream lists its audio in substream order (0x80, 0x81, ...),
  // not in the order the packets first appear. Substreams 0x80..0x87 of
  // private stream 1 carry AC-3 whatever the parser guessed from damaged data.
  if (impl->format == "mpeg") {
    for (TrackInfo &t : impl->tracks)
      if (t.streamId >= 0x80 && t.streamId <= 0x87) {
        t.codec = "ac3";
        t.codecName = "AC-3";
        t.decodable = true;
      }
    std::vector<size_t> order(impl->tracks.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return impl->tracks[a].streamId < impl->tracks[b].streamId; });
    std::vector<TrackInfo> tracks;
    std::vector<int> streams;
    for (size_t i : order) {
      tracks.push_back(impl->tracks[i]);
      streams.push_back(impl->streamOfTrack[i]);
    }
    impl->tracks = std::move(tracks);
    impl->streamOfTrack = std::move(streams);
  }
  for (size_t i = 0; i < impl->tracks.size(); ++i) impl->tracks[i].number = static_cast<int>(i);
  MeasureStreamEnds(*impl);
  if (impl->tracks.empty()) {
    return fail(impl->fmt->nb_streams == 0 ? "no audio track (the container holds no streams)"
                                           : "no audio track (the container holds " +
                                                 std::to_string(impl->fmt->nb_streams) +
                                                 (impl->fmt->nb_streams == 1 ? " other stream)" : " other streams)"));
  }
  return impl;
}

}  // namespace

std::unique_ptr<Container> Container::Open(const std::string &path, std::string *error) {
  uint8_t head[4] = {};
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    if (std::fread(head, 1, sizeof head, f) != sizeof head) head[0] = 0xFF;
    std::fclose(f);
  }
  auto impl = OpenImpl(path.c_str(), nullptr, 0, IsProgramStream(head, sizeof head), error);
  if (impl == nullptr) return nullptr;
  return std::unique_ptr<Container>(new Container(std::move(impl)));
}

std::unique_ptr<Container> Container::OpenMemory(const uint8_t *data, size_t size, std::string *error) {
  if (data == nullptr || size == 0) {
    if (error != nullptr) *error = "empty input";
    return nullptr;
  }
  auto impl = OpenImpl(nullptr, data, size, IsProgramStream(data, size), error);
  if (impl == nullptr) return nullptr;
  return std::unique_ptr<Container>(new Container(std::move(impl)));
}

const std::string &Container::FormatName() const { return impl_->format; }
const std::vector<TrackInfo> &Container::Tracks() const { return impl_->tracks; }
const std::string &Container::Error() const { return impl_->error; }
int Container::Selected() const { return impl_->selected; }
double Container::DeliveredSeconds() const { return impl_->deliveredEnd; }

int Container::Find(const TrackChoice &choice, std::string *error) const {
  const auto &tracks = impl_->tracks;
  const size_t n = tracks.size();
  const std::string holds = std::to_string(n) + (n == 1 ? " audio track" : " audio tracks");
  if (choice.language.empty()) {
    if (choice.number >= 0 && static_cast<size_t>(choice.number) < n) return choice.number;
    if (error != nullptr)
      *error = "track " + std::to_string(choice.number) + " out of range: the file holds " + holds +
               " (0.." + std::to_string(n - 1) + ")";
    return -1;
  }
  std::string languages;
  for (const TrackInfo &t : tracks) {
    if (av_strcasecmp(t.language.c_str(), choice.language.c_str()) == 0) return t.number;
    languages += (languages.empty() ? "" : ", ") + (t.language.empty() ? std::string("none") : t.language);
  }
  if (error != nullptr) *error = "no track in language " + choice.language + ": the file holds " + holds +
                                 " in " + languages;
  return -1;
}

int Container::FindStreamId(int id) const {
  for (size_t i = 0; i < impl_->tracks.size(); ++i)
    if (impl_->tracks[i].streamId == id) return static_cast<int>(i);
  return -1;
}

bool Container::Select(int number) {
  Impl &d = *impl_;
  if (number < 0 || static_cast<size_t>(number) >= d.tracks.size()) return false;
  // Start from the beginning again when another track was read before.
  if (d.readAny && !Rewind(d.fmt)) return false;
  d.selected = number;
  d.deliveredEnd = 0;
  d.error.clear();
  // Other streams are not read where the demuxer can skip them.
  for (unsigned i = 0; i < d.fmt->nb_streams; ++i)
    d.fmt->streams[i]->discard = static_cast<int>(i) == d.streamOfTrack[number] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  // The length a container declares in its header (Matroska, MP4) shows a
  // cut-off file; lengths measured from the stream itself (transport and
  // program streams, raw streams) cannot.
  const AVStream *st = d.Stream();
  d.declaredEnd = 0;
  if (d.fmt->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) d.declaredEnd = Seconds(st->duration, st->time_base);
    else d.declaredEnd = ParseClock(Tag(st->metadata, "DURATION"));
  }
  return true;
}

Status Container::ReadPacket(Packet *packet) {
  Impl &d = *impl_;
  AVStream *st = d.Stream();
  if (st == nullptr || packet == nullptr) return Status::kError;
  for (int again = 0;;) {
    av_packet_unref(d.packet);
    const int r = av_read_frame(d.fmt, d.packet);
    d.readAny = true;
    if (r == AVERROR(EAGAIN) && ++again < 1000) continue;
    if (r == AVERROR_EOF) {
      if (d.declaredEnd > 0 && d.deliveredEnd < d.declaredEnd - kTruncationSlack) {
        char text[160];
        std::snprintf(text, sizeof text, "truncated container: the track ends at %.2f s of %.2f s",
                      d.deliveredEnd, d.declaredEnd);
        d.error = text;
        return Status::kError;
      }
      return Status::kEnd;
    }
    if (r < 0) {
      d.error = "damaged container (" + AvErrorText(r) + ")";
      return Status::kError;
    }
    if (d.packet->stream_index != d.streamOfTrack[d.selected] || d.packet->size <= 0) continue;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    packet->seconds = -1;
    if (d.packet->pts != AV_NOPTS_VALUE) {
      packet->seconds = Seconds(d.packet->pts - start, st->time_base);
      d.deliveredEnd = std::max(d.deliveredEnd, Seconds(d.packet->pts - start + d.packet->duration, st->time_base));
    }
    packet->data = d.packet->data;
    packet->size = static_cast<size_t>(d.packet->size);
    size_t sideSize = 0;
    const uint8_t *side = av_packet_get_side_data(d.packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
    packet->skipSamples = side != nullptr && sideSize >= 4 ? static_cast<int>(AV_RL32(side) & 0x7FFFFFFF) : 0;
    return Status::kOk;
  }
}

bool Container::Seek(double seconds) {
  Impl &d = *impl_;
  AVStream *st = d.Stream();
  if (st == nullptr || !(seconds >= 0)) return false;
  const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  const int64_t ts = start + static_cast<int64_t>(seconds / av_q2d(st->time_base));
  if (av_seek_frame(d.fmt, st->index, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(d.fmt, st->index, INT64_MIN, ts, ts, 0) < 0)
    return false;
  av_packet_unref(d.packet);
  return true;
}

bool ParseTrackChoice(const std::string &text, TrackChoice *choice) {
  if (text.empty() || text.size() > 15 || choice == nullptr) return false;
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    if (text.size() > 9) return false;
    *choice = TrackChoice{std::atoi(text.c_str()), ""};
    return true;
  }
  if (std::isalpha(static_cast<unsigned char>(text[0])) == 0) return false;
  for (unsigned char c : text)
    if (std::isalnum(c) == 0 && c != '-') return false;
  *choice = TrackChoice{0, text};
  return true;
}

std::string TrackChoiceText(const TrackChoice &choice) {
  return choice.language.empty() ? std::to_string(choice.number) : choice.language;
}

}  // namespace fx::source
