// Source layer: reads audio tracks out of container files (Matroska, MP4/MOV,
// MPEG transport and program streams, raw E-AC-3, ...) through libavformat,
// lists them, delivers the chosen track's packets, decodes tracks of any codec
// libavcodec knows, and folds channel layouts onto the six slots of the AC-3
// decoding core. AC-3 tracks go to our own decoder (Ac3TrackRefill).
//
// No libav type appears here: a host links this library and needs nothing
// else. Objects are not shared between threads; one Container per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ferrox/ac3dec.h"

namespace fx::source {

// Speaker positions a decoded track can carry (libavutil's channel order,
// names as ffmpeg writes them: FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL
// TFC TFR TBL TBC TBR DL DR WL WR SDL SDR LFE2 TSL TSR BFC BFL BFR).
enum class Channel : uint8_t {
  kFrontLeft, kFrontRight, kFrontCentre, kLfe, kBackLeft, kBackRight,
  kFrontLeftOfCentre, kFrontRightOfCentre, kBackCentre, kSideLeft, kSideRight,
  kTopCentre, kTopFrontLeft, kTopFrontCentre, kTopFrontRight, kTopBackLeft,
  kTopBackCentre, kTopBackRight, kStereoLeft, kStereoRight, kWideLeft, kWideRight,
  kSurroundDirectLeft, kSurroundDirectRight, kLfe2, kTopSideLeft, kTopSideRight,
  kBottomFrontCentre, kBottomFrontLeft, kBottomFrontRight,
  kUnknown,
};

// One audio track of a file, as the container describes it.
struct TrackInfo {
  int number = 0;            // position among the file's audio tracks, 0 = first
  int streamId = 0;          // the container's id (program-stream substream 0x80.., TS PID, ...)
  std::string codec;         // libavcodec's codec name: "ac3", "eac3", "dts", "truehd", ...; "none" unknown
  std::string codecName;     // display name: "AC-3", "E-AC-3", "DTS", "TrueHD", "AAC", ...
  int channels = 0;
  std::string layout;        // libavutil's layout name: "stereo", "5.1(side)", "7.1", ...
  std::vector<Channel> positions;  // the channels in the order they are decoded
  int sampleRateHz = 0;
  int64_t bitRate = 0;       // bit/s, 0 when the container does not say
  std::string language;      // the container's language tag ("eng", "ger", ...), "" none
  std::string title;         // the track's title, "" none
  double durationSec = 0;    // from the container, 0 when unknown
  int frameSamples = 0;      // samples per coded frame, 0 when it varies or is unknown
  bool decodable = false;    // libavcodec has a decoder for the codec
  bool IsAc3() const { return codec == "ac3"; }
};

// A packet of the chosen track: valid until the next ReadPacket, Seek or the
// end of the Container.
struct Packet {
  const uint8_t *data = nullptr;
  size_t size = 0;
  double seconds = -1;  // presentation time from the track's start, -1 unknown
  int skipSamples = 0;  // decoded samples to drop before the track starts (encoder priming an edit list cuts)
};

enum class Status { kOk, kEnd, kError };

// Which track a user asked for: by number (0 = first) or by language tag.
struct TrackChoice {
  int number = 0;
  std::string language;  // when not empty, the first track with this tag (any letter case)
};
// Parses "2" or "eng" (letters, digits and '-' after a first letter, at most
// 15 characters); false for anything else.
bool ParseTrackChoice(const std::string &text, TrackChoice *choice);
// "2" or "eng".
std::string TrackChoiceText(const TrackChoice &choice);

class Container {
 public:
  // True when libavformat recognises the first bytes of the file as a
  // container this layer reads (not a raw AC-3 stream and not a WAV file,
  // which the AC-3 core reads itself). `head` is the start of the file.
  static bool LooksLikeContainer(const uint8_t *head, size_t size);
  // True when the start of the file is an MPEG program stream pack (DVD VOB).
  static bool IsProgramStream(const uint8_t *head, size_t size);
  // Either of the two over the first kHeadBytes of the file at `path`
  // (false when it cannot be read): such a file is opened here, never
  // scanned as a raw AC-3 stream.
  static constexpr size_t kHeadBytes = 1 << 18;
  static bool IsContainerFile(const std::string &path);

  // Opens a file and lists its audio tracks; null with *error set to the
  // cause ("no audio track", "invalid data: ...") when it cannot be read.
  static std::unique_ptr<Container> Open(const std::string &path, std::string *error);
  // The same over bytes in memory (kept by the caller while the Container lives).
  static std::unique_ptr<Container> OpenMemory(const uint8_t *data, size_t size, std::string *error);
  ~Container();
  Container(const Container &) = delete;
  Container &operator=(const Container &) = delete;

  const std::string &FormatName() const;  // libavformat's short name, e.g. "matroska,webm"
  const std::vector<TrackInfo> &Tracks() const;
  // The track a choice names; -1 with *error set ("track 3 out of range: the
  // file holds 2 audio tracks", "no track in language fre: ...").
  int Find(const TrackChoice &choice, std::string *error) const;
  // The audio track of a program stream carried in substream `id` (0x80..),
  // -1 when there is none.
  int FindStreamId(int id) const;

  // Chooses the track whose packets ReadPacket delivers (from the start).
  bool Select(int number);
  int Selected() const;
  // The next packet of the chosen track. kEnd at the end; kError when the
  // container is damaged or ends before the length it declares (Error()).
  Status ReadPacket(Packet *packet);
  // Moves to the packet that holds `seconds` of the chosen track (or the one
  // before it); false when the container cannot seek.
  bool Seek(double seconds);
  const std::string &Error() const;
  // Presentation end of the packets delivered so far, in seconds.
  double DeliveredSeconds() const;

  struct Impl;

 private:
  explicit Container(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class Decoder;
};

// How a channel layout lands on the six sample slots of the AC-3 core
// (A/52 order for the acmod: L C R Ls Rs, then the LFE in slot nfchans).
// Channels beyond 5.1 are folded in: back channels into the surrounds at
// -3 dB (0.7071, the ITU-R BS.775 weight) beside side channels, else as the
// surrounds themselves; a back centre into both surrounds at -3 dB (alone it
// is the single surround); front left/right-of-centre and wide channels into
// the fronts at -3 dB; height channels into the channel below them at -3 dB;
// a second LFE into the LFE at -3 dB. A single channel is mono. Channels
// without a position are dropped.
class Fold51 {
 public:
  // `scale` multiplies every weight (0.5 maps libav's full scale to the core's).
  Fold51(const std::vector<Channel> &layout, float scale);
  int32_t Acmod() const { return acmod_; }
  int32_t Lfeon() const { return lfeon_; }
  int32_t Nfchans() const { return nfchans_; }
  // 0x01 L, 0x02 R, 0x04 C, 0x08 Ls/S, 0x10 Rs, 0x20 LFE of the result.
  int32_t ChannelMask() const;
  // True when the layout held more than the slots: channels were mixed together.
  bool Folded() const { return folded_; }
  // Mixes `n` samples of every input plane, from `offset` on, into
  // slots[k][slotOffset..slotOffset + n) (overwriting them); unused slots get 0.
  void Apply(const float *const *planes, int offset, int n,
             float (*slots)[ac3::kAc3BlockSamples], int slotOffset) const;

 private:
  struct Route {
    int input;
    int slot;
    float weight;
  };
  std::vector<Route> routes_;
  int32_t acmod_ = 2, lfeon_ = 0, nfchans_ = 2;
  bool folded_ = false;
};

// Display text of a layout and its fold: "5.1", "stereo", "7.1 folded to 3/2 + LFE (5.1)".
std::string FoldDescription(const std::string &layout, const Fold51 &fold);

// One decoded stretch of a track: planar float samples, full scale +-1.0.
struct Frame {
  int sampleRateHz = 0;
  int samples = 0;                          // per channel
  const float *const *planes = nullptr;     // one per channel of `layout`
  const std::vector<Channel> *layout = nullptr;
  bool layoutChanged = false;               // first frame, or another layout than the frame before
  // Mix levels the stream sends (AC-3 family), linear; -1 when not sent.
  float centreMixLevel = -1, surroundMixLevel = -1;
  bool silence = false;                     // stands in for a packet that did not decode
};

// libavcodec's decoder of a container's chosen track.
class Decoder {
 public:
  // Null with *error set when the codec has no decoder or it cannot start.
  static std::unique_ptr<Decoder> Open(Container &container, std::string *error);
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  // The next decoded frame (reading packets as needed). A packet that does
  // not decode comes out as silence of its length (counted in BrokenPackets).
  // kEnd after the last frame; kError when the container fails.
  Status Next(Frame *frame);
  // Forgets buffered state (after the container seeked).
  void Flush();
  // Dynamic range and dialogue level of the AC-3 family's decoder (AC-3,
  // E-AC-3): the share of the stream's dynamic range words applied (0 keeps
  // the sound as coded, 1 line mode), heavy compression, and the dialogue
  // target in dBFS (-31..-1, 0 off). False for a codec without them.
  bool SetDynamicRange(double share, bool heavy, int dialogueTarget);
  int BrokenPackets() const;
  const std::string &Error() const;

  struct Impl;

 private:
  explicit Decoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Feeds the chosen track's packets to our AC-3 decoder. Point the decoder
// state's refillContext at a feed and open the decoder with Ac3TrackRefill.
struct Ac3TrackFeed {
  Container *container = nullptr;
  void (*beforeRead)(Ac3TrackFeed *feed) = nullptr;  // optional, e.g. to serve a pending seek
  void *context = nullptr;                            // for beforeRead
  Status status = Status::kOk;                        // kError once the container failed
  int64_t skipSamples = 0;  // the packets' skipSamples so far: the consumer drops them and counts down
};
void Ac3TrackRefill(ac3::Ac3DecoderState *state);

// What the header of an AC-3 or E-AC-3 syncframe at the start of `data`
// says: dialogue normalisation (1..31, -dB) and samples per channel (1536,
// E-AC-3 also 256, 512 or 768); zeros when it is not one.
struct DolbyHeader {
  int dialnorm = 0;
  int frameSamples = 0;
};
DolbyHeader ReadDolbyHeader(const uint8_t *data, size_t size);

}  // namespace fx::source
