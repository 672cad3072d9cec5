/*
 * Ferrox Pro plug-in SDK: optional exports of an own input module beside its
 * records (plugin_abi.h), looked up by name. Plain C.
 */
#ifndef FERROX_INPUT_REPORT_H
#define FERROX_INPUT_REPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * GetInputReport: what the module's last Play found, for the host to report.
 * Read it after the decode thread has ended (or after a failed Play or
 * GetFileInfo); it stays valid until the next Play. The record is the module's.
 */
typedef struct FxInputReport {
  int32_t version;          /* FX_INPUT_REPORT_VERSION */
  int32_t frames;           /* frames played, decoded or replaced by silence */
  int32_t brokenFrames;     /* frames replaced by silence: damaged, cut off, or at another sample rate */
  int32_t otherRateFrames;  /* of those, valid frames at another sample rate than the first frame's */
  const char *errorDetail;  /* why the last open failed, naming what the file holds; "" when none */
} FxInputReport;
#define FX_INPUT_REPORT_VERSION 1
#define FX_EXPORT_INPUT_REPORT "GetInputReport"
typedef const FxInputReport *(*FxGetInputReportFn)(void);

/*
 * GetStreamSummary(file, streamIndex, summary): what one stream of `file`
 * holds: the VOB substream 0x80 + streamIndex or a raw or WAV-wrapped AC-3
 * file (streamIndex ignored), found by reading every frame header; or audio
 * track streamIndex (0 = first) of another container, from what the
 * container declares. 1 when the summary was filled, 0 otherwise. Set
 * `version` before the call: the module fills the fields of that version
 * (version 1 and 2 callers pass the shorter record) and writes the version it
 * filled.
 */
typedef struct FxStreamSummary {
  int32_t version;          /* FX_STREAM_SUMMARY_VERSION */
  int32_t sampleRateHz;
  int32_t bitRateKbps;
  int32_t channelMask;      /* the decoder's channel bits (kAc3Channel* of ferrox/ac3dec.h):
                               0x01 L, 0x02 R, 0x04 C, 0x08 Ls, 0x10 Rs, 0x20 LFE */
  int32_t dialnormDb;       /* dialogue normalisation, -1 .. -31 dB; 0 when the codec carries none */
  int32_t langcod;          /* 0: unknown */
  int32_t frames;           /* frames decoding outputs, broken ones included */
  int32_t brokenFrames;
  double durationSec;       /* frames x 1536 / sample rate; a container track's from the container */
  char layout[32];          /* channel-set name as the GUI shows it, e.g. "3/2 + LFE (5.1)"; a layout
                               beyond 5.1 says it was folded: "7.1 folded to 3/2 + LFE (5.1)" */
  /* version 2 */
  int32_t trackNumber;      /* the track's number in its container (0 = first), -1 for a raw file */
  int32_t channels;         /* channels the track carries, before any fold */
  int32_t folded;           /* 1: more channels than 5.1, folded to `layout` before the mixer */
  char codec[24];           /* "AC-3", "E-AC-3", "DTS-HD MA", "TrueHD", "AAC", ... */
  char language[16];        /* the container's language tag ("eng"), "" none */
  char title[128];          /* the track's title (UTF-8, cut at a character boundary), "" none */
  char sourceLayout[32];    /* the track's own layout ("7.1", "5.1(side)"), "" for raw AC-3 */
  /* version 3: the gain words of an AC-3 stream read block by block (raw,
     WAV-wrapped or a VOB substream; gainFrames is 0 where they were not
     read). Index 0 is every channel but the second of dual mono, index 1
     that second channel (dialnorm2, dynrng2, compr2). */
  int32_t gainFrames;       /* frames read */
  int32_t gainBlocks;       /* audio blocks read */
  int32_t dualMono;         /* 1: index 1 holds the second channel's words */
  int32_t dialnormMinDb[2]; /* dialogue level over the stream, -1 .. -31 dB */
  int32_t dialnormMaxDb[2];
  int32_t dynrngBlocks[2];  /* blocks that sent a dynrng word */
  float dynrngMinDb[2];     /* range of their gains (0 while none was sent) */
  float dynrngMaxDb[2];
  int32_t comprFrames[2];   /* frames that sent a compr word */
  float comprMinDb[2];
  float comprMaxDb[2];
} FxStreamSummary;
#define FX_STREAM_SUMMARY_VERSION 3
#define FX_EXPORT_STREAM_SUMMARY "GetStreamSummary"
typedef int32_t (*FxGetStreamSummaryFn)(const char *file, int32_t streamIndex, FxStreamSummary *summary);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROX_INPUT_REPORT_H */
