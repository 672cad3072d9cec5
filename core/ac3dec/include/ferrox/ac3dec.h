// AC-3 (ATSC A/52) decoding core: finds and checks syncframes, decodes their
// six audio blocks to single-precision PCM (full scale +-0.5, 256 samples per
// channel and block) and hands each block to the caller.
//
// Every decoder lives in its own Ac3DecoderState (the caller owns it, clears it
// and keeps it alive while decoding). Only the dither generator is one
// process-wide sequence; it is safe to decode in several threads at once.
// Nothing is allocated per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fx::ac3 {

// Header fields of the current stream, rewritten from every syncframe parsed
// (cmixlev, surmixlev, compr, compr2 and langcod only when the frame sends
// them; compre and compr2e tell whether the last frame sent its word).
struct Ac3StreamInfo {
  int32_t fscod;         // 0..2
  int32_t bitRateKbps;   // nominal bit rate from frmsizecod
  int32_t bsmod;
  int32_t acmod;         // 0..7
  int32_t cmixlev;
  int32_t surmixlev;
  int32_t lfeon;
  int32_t dialnorm;      // applied only with a dialogue target (Ac3GainControl)
  int32_t compre;
  int32_t compr;         // applied only in heavy mode (Ac3GainControl)
  int32_t langcod;       // 0 until a frame sends one, then the last one sent
  int32_t copyrightb;
  int32_t origbs;
  int32_t nfchans;       // full-bandwidth channels: 2,1,2,3,3,4,4,5 for acmod 0..7
  int32_t sampleRateHz;  // 48000, 44100 or 32000
  // Dual mono (acmod 0): the second channel's dialnorm2 and compr2.
  int32_t dialnorm2;
  int32_t compr2e;
  int32_t compr2;
};

struct Ac3DecoderState;

// Called whenever the decoder needs a byte and the input window is empty. It
// sets inPtr/inEnd to the next bytes of the source, or sets endOfInput when the
// source has no more (the window may then stay empty).
using Ac3InputRefill = void (*)(Ac3DecoderState *state);
// Called once per decoded audio block, after synthesis: samples[0..5] hold the
// block (see Ac3DecoderState::samples). Copy what you need before returning.
using Ac3BlockOutput = void (*)(Ac3DecoderState *state);
// Optional: told by a packetised source's refill that it ran dry.
using Ac3InputExhausted = void (*)(Ac3DecoderState *state);

constexpr int kAc3Slots = 6;           // sample slots per block
constexpr int kAc3BlockSamples = 256;  // samples per slot and block
constexpr int kAc3BlocksPerFrame = 6;
constexpr int kAc3RawChunk = 2047;     // read size of the raw-file refill
constexpr size_t kAc3PrivateBytes = 40960;

// DecodeAc3Frame / ReadAc3FrameHeader results.
constexpr int kAc3Ok = 0;
constexpr int kAc3Broken = 1;      // a broken frame, or a damaged stretch skipped (see DecodeAc3Frame)
constexpr int kAc3EndOfInput = 2;  // the input ended before another sync word; not a frame

// One decoder. Clear it (e.g. `Ac3DecoderState s{};` or memset) before
// OpenAc3Decoder; the caller then sets the members marked "caller".
struct Ac3DecoderState {
  Ac3StreamInfo info;
  // After each block: slot c holds full-bandwidth channel c (A/52 order for the
  // acmod: 7 L C R Ls Rs, 6 L R Ls Rs, 5 L C R S, 4 L R S, 3 L C R, 2 L R,
  // 1 C, 0 Ch1 Ch2), then the LFE in slot nfchans when lfeon; unused slots are 0.
  alignas(64) float samples[kAc3Slots][kAc3BlockSamples];
  int32_t blockOffset;  // audio block index x 256 within the frame

  // Input window: next unread byte and one past the last valid byte.
  const uint8_t *inPtr;
  const uint8_t *inEnd;

  Ac3InputRefill InputRefill;
  Ac3BlockOutput BlockOutput;
  Ac3InputExhausted InputExhausted;
  void *refillContext;  // caller: for the refill (Ac3RawFileRefill: its Ac3RawFileSource)
  void *outputContext;  // caller: for the block output

  int32_t endOfInput;    // set by the refill
  int32_t readError;     // set by a packetised source on an I/O fault
  int32_t frameDecoded;  // a frame has been decoded since open

  // Counted by the decoder since open (callers read, never write them):
  int32_t frames;            // frames output, decoded or replaced by silence
  int32_t brokenFrames;      // frames replaced by silence, in whole or in part
  int32_t otherRateFrames;   // of those: valid frames at another sample rate than the first's
  int64_t streamStart;       // input offset of the first frame's sync word

  // Audio-block state, frame buffer, bit reader, overlap buffers (private).
  alignas(64) unsigned char internals[kAc3PrivateBytes];
};

// Clears the decoder part of the state (keeps the input window, contexts and
// the endOfInput/readError flags), stores the callbacks and reads the first
// syncframe header. 0 when a header was read and checked (the stream
// information is then valid), 1 otherwise or when state or refill is missing.
// `output` may be null for a caller that only reads headers.
int OpenAc3Decoder(Ac3DecoderState *state, Ac3InputRefill refill, Ac3BlockOutput output);
// The same with the InputExhausted callback of a packetised source.
int OpenAc3DecoderEx(Ac3DecoderState *state, Ac3InputRefill refill, Ac3BlockOutput output,
                     Ac3InputExhausted exhausted);

// Decodes one syncframe. Output length and sync always hold: a broken frame
// becomes 1536 samples of silence per channel (after the overlap tail of the
// frame before), and when a good frame follows a damaged stretch, the frames
// the stretch held (its length over the stream's frame size, rounded) come
// out as silence first. Results:
//  kAc3Ok          a frame was decoded and output (maybe after such silence);
//  kAc3Broken      the frame was broken and is output as silence (a frame at
//                  another sample rate than the first frame's counts as broken:
//                  the pitch never changes), or a header failed its checks and
//                  nothing was output yet (the next call resynchronises);
//  kAc3EndOfInput  the input ended before another sync word (a frame cut off
//                  at the end has then been output as silence).
// The first call after open decodes the frame whose header open read. The
// decoder counts frames, brokenFrames and otherRateFrames itself.
int DecodeAc3Frame(Ac3DecoderState *state);

// Finds the next sync word (65,536 bytes at most: without one, kAc3Broken and
// no header is read), copies and checks the frame and reads its BSI. The
// stream information changes only for a frame that passed the checks at the
// first frame's sample rate.
int ReadAc3FrameHeader(Ac3DecoderState *state);

// ---- Dynamic range control and dialogue level.
//
// A stream carries gain words for quiet playback: `dynrng` in any audio block
// (line mode; a block without one keeps the word of the block before it in
// the same frame, block 0 without one means 0 dB), `compr` once per frame
// (heavy or RF mode) and the dialogue level `dialnorm`; dual mono has
// `dynrng2`, `compr2` and `dialnorm2` for its second channel. The decoder
// applies them to the transform coefficients of every channel, the LFE
// included, as this control asks. All zero (what open sets) is off: the
// samples are then exactly the coded ones.
struct Ac3GainControl {
  int32_t cutPercent;      // 0..100: share, in dB, of the cuts that dynrng words ask for
  int32_t boostPercent;    // 0..100: share of the boosts
  int32_t heavy;           // 1: the frame's compr word in full where it sends one, else dynrng as above
  int32_t dialogueTarget;  // -31..-1: dBFS that dialogue (at dialnorm) is brought to; 0 off
};

// Sets the control (values outside their ranges are clamped); it applies from
// the next audio block decoded. Call it from the thread that decodes, between
// DecodeAc3Frame calls.
void SetAc3GainControl(Ac3DecoderState *state, const Ac3GainControl &control);
// True when the control changes any sample.
bool Ac3GainControlOn(const Ac3GainControl &control);

// Gains that the words code, in dB: dynrng -24.08 .. +23.95, compr
// -48.16 .. +47.89; dialnorm 1..31 is a dialogue level of -1..-31 dBFS (0 is
// reserved and read as 31).
double Ac3DynrngDb(int32_t word);
double Ac3ComprDb(int32_t word);
int32_t Ac3DialnormDb(int32_t dialnorm);

// Tells the decoder that the input jumps (a seek): the bytes between the last
// frame and the next good one are then not taken for lost frames.
void Ac3InputJumped(Ac3DecoderState *state);

// True when the refill has reported the end and no unread bytes are left: the
// caller's decode loop ends here.
bool Ac3InputDrained(const Ac3DecoderState *state);

// The bits of a channel mask, the one definition for the suite (the input
// report's channelMask, the workbench, the GUI's mixer).
constexpr int32_t kAc3ChannelLeft = 0x01;           // or the single channel of mono
constexpr int32_t kAc3ChannelRight = 0x02;
constexpr int32_t kAc3ChannelCenter = 0x04;
constexpr int32_t kAc3ChannelLeftSurround = 0x08;   // or the single surround
constexpr int32_t kAc3ChannelRightSurround = 0x10;
constexpr int32_t kAc3ChannelLfe = 0x20;
constexpr int32_t kAc3AllChannels = 0x3F;

// Channel mask of a stream's acmod and lfeon (kAc3Channel* bits). acmod 0
// (dual mono) gives L and R.
int32_t Ac3ChannelMask(int32_t acmod, int32_t lfeon);

// Channel-set name of a channel mask, the one naming every host shows:
// front/surround channels, " + LFE" when kAc3ChannelLfe is set, then the
// channel count in the usual "full.LFE" form: "1/0 (1.0)", "2/0 (2.0)",
// "3/0 (3.0)", "2/1 (3.0)", "3/1 (4.0)", "2/2 (4.0)", "3/2 (5.0)",
// "3/2 + LFE (5.1)"; "" for other masks. Dual mono (acmod 0) is "2/0 (2.0)".
const char *Ac3ChannelSetName(int32_t channelMask);

// ---- Byte rate, length and position: one second = kbit/s x 1000 / 8 bytes.

int32_t Ac3BytesPerSecond(int32_t bitRateKbps);
// Average bytes of one syncframe (1536 samples) at this rate; 0 when unknown.
double Ac3FrameBytes(int32_t bitRateKbps, int32_t sampleRateHz);
// bytes / byte rate; 0 for an unknown bit rate.
double Ac3DurationSeconds(int64_t bytes, int32_t bitRateKbps);
// trunc(bytes / byte rate * 1000); bytes / 500 while no bit rate is known.
int64_t Ac3BytesToMs(int64_t bytes, int32_t bitRateKbps);
// Size in MB of one channel of 16-bit PCM: ((trunc(duration) * rate * 2) / 1024) / 1024.
float Ac3MegabytesPerChannel(double durationSec, int32_t sampleRateHz);

// Silence correction for AC-3 inside a WAV file, with P the file position
// reached once the first header was read and D the WAV data offset:
// bytes of 16-bit stereo output, 4 * trunc((P - D) * rate / byte rate) ...
int64_t Ac3SilenceBytes(int64_t position, int64_t dataOffset, int32_t sampleRateHz,
                        int32_t bitRateKbps);
// ... or whole 256-sample blocks per channel, trunc((P - D) / byte rate * rate / 256).
int64_t Ac3SilenceBlocks(int64_t position, int64_t dataOffset, int32_t sampleRateHz,
                         int32_t bitRateKbps);

// ---- Raw-file refill.

// A file read in 2047-byte chunks. refillContext of the decoder points here.
struct Ac3RawFileSource {
  FILE *file;
  int64_t fileSize;
  int64_t bytesRead;                         // bytes read from the file so far
  void (*beforeRead)(Ac3RawFileSource *src); // optional, e.g. to serve a pending seek
  void *context;                             // for beforeRead
  uint8_t buffer[kAc3RawChunk];
};

// Reads the next chunk into the source's buffer and points the window at it;
// sets endOfInput when the file has no more bytes.
void Ac3RawFileRefill(Ac3DecoderState *state);

// Offset of the data of a RIFF/WAVE file ("RIFF", "WAVE", "fmt " first, then
// chunks up to "data"), or -1. The file position is left as it was.
int64_t FindWavDataOffset(FILE *file);

// ---- Opening a source file.

// True when `head` starts with an MPEG program stream pack header (a DVD
// VOB): its AC-3 frames lie between the packets of other streams, so it is
// never read as a raw stream.
inline bool IsProgramStreamHead(const uint8_t *head, size_t size) {
  return size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA;
}

// A raw AC-3 file (or AC-3 inside a WAV file) opened for decoding.
struct Ac3Source {
  Ac3RawFileSource raw;
  int64_t headerPosition;  // file position once the first header had been read
  int32_t totalFrames;     // the decoder's frames and brokenFrames after the
  int32_t brokenFrames;    // last DecodeAc3SourceFrame
  Ac3DecoderState decoder;
};

// 0: open, the decoder has read the first header (raw.file stays open);
// 1: shorter than 2047 bytes, a program stream (IsProgramStreamHead) or no
// readable first header; 2: cannot be opened.
// `output` becomes the decoder's BlockOutput.
int OpenAc3Source(Ac3Source *source, const char *path, Ac3BlockOutput output);
// Decodes the next frame of an opened source and copies the decoder's frame
// counts. Returns DecodeAc3Frame's result. Decode while
// !Ac3InputDrained(&source->decoder).
int DecodeAc3SourceFrame(Ac3Source *source);
// Closes the file of an opened source (safe to call more than once).
void CloseAc3Source(Ac3Source *source);

struct Ac3SourceSummary {
  int32_t sampleRateHz;
  int32_t channelMask;
  int32_t bitRateKbps;
  float durationSec;           // stream bytes (from the first sync word) / byte rate
  float megabytesPerChannel;   // one channel as 16-bit PCM
};

// 1 when `summary` was filled; 0 for an empty path, a file that does not open
// as AC-3, or acmod 0.
int ProbeAc3Source(const char *path, Ac3SourceSummary *summary);

// How often one kind of gain word was sent and the range of its gains.
struct Ac3GainWordStats {
  int32_t count;  // blocks (dynrng) or frames (compr) that sent the word
  float minDb;    // smallest and largest gain sent, in dB (0 while count is 0)
  float maxDb;
};

// The gain words of a whole stream. Index 0 is every channel but the second of
// dual mono, index 1 that second channel (dialnorm2, dynrng2, compr2).
struct Ac3GainWordSummary {
  int32_t dialnormMinDb[2];  // dialogue level over the frames, dBFS (-31..-1)
  int32_t dialnormMaxDb[2];
  Ac3GainWordStats compr[2];
  Ac3GainWordStats dynrng[2];  // only when the audio blocks were read
  int32_t frames;              // frames whose header fields were read
  int32_t blocks;              // audio blocks read for dynrng words (0: not read)
};

// What a whole stream holds, found by reading every frame header (CRC and
// BSI, no audio decoding): the first frame's fields, and the frame counts as
// decoding would give them.
struct Ac3StreamSummary {
  Ac3StreamInfo first;      // header fields of the first frame
  int32_t channelMask;
  int32_t frames;           // frames decoding outputs (broken ones included)
  int32_t brokenFrames;     // of those, frames lost to damage or another sample rate
  int32_t otherRateFrames;
  double durationSec;       // frames x 1536 / sample rate
  Ac3GainWordSummary gainWords;
};

// Reads the headers of an opened decoder's stream to its end. The decoder is
// used up afterwards (reopen it to decode). With `readBlocks` the audio blocks
// are parsed as well (no synthesis, no output; several times slower than the
// headers alone) to find the dynrng words; broken frames may then count
// differently, since damage inside a block is only seen there.
void ScanAc3Stream(Ac3DecoderState *state, Ac3StreamSummary *summary, bool readBlocks = false);
// Opens `path` (raw or WAV-wrapped AC-3) and scans it: OpenAc3Source's result.
int SummarizeAc3Source(const char *path, Ac3StreamSummary *summary, bool readBlocks = false);

}  // namespace fx::ac3
