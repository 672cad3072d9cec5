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
 * holds (the VOB substream 0x80 + streamIndex, or a raw or WAV-wrapped AC-3
 * file, where streamIndex is ignored), found by reading every frame header.
 * 1 when the summary was filled, 0 otherwise.
 */
typedef struct FxStreamSummary {
  int32_t version;          /* FX_STREAM_SUMMARY_VERSION */
  int32_t sampleRateHz;
  int32_t bitRateKbps;
  int32_t channelMask;      /* 0x01 L, 0x02 R, 0x04 C, 0x08 Ls, 0x10 Rs, 0x20 LFE */
  int32_t dialnormDb;       /* dialogue normalisation, -1 .. -31 dB */
  int32_t langcod;          /* 0: unknown */
  int32_t frames;           /* frames decoding outputs, broken ones included */
  int32_t brokenFrames;
  double durationSec;       /* frames x 1536 / sample rate */
  char layout[32];          /* channel-set name as the GUI shows it, e.g. "5.1 + LFE" */
} FxStreamSummary;
#define FX_STREAM_SUMMARY_VERSION 1
#define FX_EXPORT_STREAM_SUMMARY "GetStreamSummary"
typedef int32_t (*FxGetStreamSummaryFn)(const char *file, int32_t streamIndex, FxStreamSummary *summary);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROX_INPUT_REPORT_H */
