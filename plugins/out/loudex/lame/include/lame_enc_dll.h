/*
 * The LAME encoder library interface (the "BladeEnc DLL" calls that LAME's
 * lame_enc library exports): one configuration record, an opaque stream
 * handle and six entry points. Loudex loads a library with this interface
 * from plugins/out/lame at run time; lame<version>.so implements it over
 * libmp3lame.
 *
 * Plain C, packed records: the configuration record is 331 bytes, as its
 * dwStructSize field says.
 */
#ifndef FERROX_LAME_ENC_DLL_H
#define FERROX_LAME_ENC_DLL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;
/* A stream handle; pointer-sized so that a library may use an address. */
typedef uintptr_t HBE_STREAM;

#define BE_ERR_SUCCESSFUL 0x00000000u
#define BE_ERR_INVALID_FORMAT 0x00000001u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 0x00000002u
#define BE_ERR_NO_MORE_HANDLES 0x00000003u
#define BE_ERR_INVALID_HANDLE 0x00000004u
#define BE_ERR_BUFFER_TOO_SMALL 0x00000005u

#define BE_CONFIG_MP3 0u
#define BE_CONFIG_LAME 256u

#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

#define BE_CURRENT_STRUCT_VERSION 1u
#define BE_CURRENT_STRUCT_SIZE 331u
#define BE_MAX_HOMEPAGE 128

/* VBR methods (nVbrMethod) */
#define BE_VBR_METHOD_NONE (-1)
#define BE_VBR_METHOD_DEFAULT 0
#define BE_VBR_METHOD_OLD 1
#define BE_VBR_METHOD_NEW 2
#define BE_VBR_METHOD_MTRH 3
#define BE_VBR_METHOD_ABR 4

/* Quality presets (nPreset); only "no preset" is interpreted here. */
#define BE_LQP_NOPRESET (-1)

#pragma pack(push, 1)
typedef struct BE_CONFIG_LHV1 {
  /* structure information */
  uint32_t dwStructVersion; /* BE_CURRENT_STRUCT_VERSION */
  uint32_t dwStructSize;    /* BE_CURRENT_STRUCT_SIZE */
  /* basic encoder settings */
  uint32_t dwSampleRate;    /* rate of the PCM passed in */
  uint32_t dwReSampleRate;  /* rate of the MP3 written; 0 = same as input */
  int32_t nMode;            /* BE_MP3_MODE_... */
  uint32_t dwBitrate;       /* CBR bitrate; minimum bitrate with VBR (kbit/s) */
  uint32_t dwMaxBitrate;    /* VBR maximum bitrate (kbit/s); ignored with CBR */
  int32_t nPreset;          /* BE_LQP_NOPRESET */
  uint32_t dwMpegVersion;   /* unused */
  uint32_t dwPsyModel;      /* unused */
  uint32_t dwEmphasis;      /* unused */
  /* bit stream settings */
  int32_t bPrivate;
  int32_t bCRC;
  int32_t bCopyright;
  int32_t bOriginal;
  /* VBR settings */
  int32_t bWriteVBRHeader;  /* reserve and fill the XING/LAME tag frame */
  int32_t bEnableVBR;
  int32_t nVBRQuality;      /* 0 best .. 9 smallest */
  uint32_t dwVbrAbr_bps;    /* ABR mean bitrate: bit/s (values below 1000 are taken as kbit/s) */
  int32_t nVbrMethod;       /* BE_VBR_METHOD_... */
  int32_t bNoRes;           /* disable the bit reservoir */
  /* misc */
  int32_t bStrictIso;
  uint16_t nQuality;        /* low byte = quality 0..9 when the high byte is its complement */
  uint8_t btReserved[255 - 4 * 4 - 2];
} BE_CONFIG_LHV1;

typedef struct BE_CONFIG {
  uint32_t dwConfig; /* BE_CONFIG_LAME */
  union {
    BE_CONFIG_LHV1 LHV1;
    struct {
      uint32_t dwSampleRate;
      uint8_t byMode;
      uint16_t wBitrate;
      int32_t bPrivate;
      int32_t bCRC;
      int32_t bCopyright;
      int32_t bOriginal;
    } mp3;
  } format;
} BE_CONFIG;

typedef struct BE_VERSION {
  uint8_t byDLLMajorVersion;
  uint8_t byDLLMinorVersion;
  uint8_t byMajorVersion;   /* encoder engine: 3 */
  uint8_t byMinorVersion;   /* encoder engine: 100 */
  uint8_t byDay;
  uint8_t byMonth;
  uint16_t wYear;
  char zHomepage[BE_MAX_HOMEPAGE + 1];
  uint8_t byAlphaLevel;
  uint8_t byBetaLevel;
  uint8_t byMMXEnabled;
  uint8_t btReserved[125];
} BE_VERSION;
#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG size");
#else
_Static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG size");
#endif

/* Starts a stream. *samples: 16-bit samples (all channels) per chunk the
 * caller should pass; *buffer_size: bytes the caller's output buffer must
 * hold for one chunk or the flush. */
typedef BE_ERR (*BEINITSTREAM)(BE_CONFIG *config, uint32_t *samples, uint32_t *buffer_size,
                               HBE_STREAM *stream);
/* Encodes `samples` 16-bit samples (interleaved when stereo). */
typedef BE_ERR (*BEENCODECHUNK)(HBE_STREAM stream, uint32_t samples, const int16_t *pcm,
                                uint8_t *output, uint32_t *written);
/* Flushes the encoder into output. */
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM stream, uint8_t *output, uint32_t *written);
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM stream);
typedef void (*BEVERSION)(BE_VERSION *version);
/* Writes the XING/LAME tag of the last flushed stream into the file's first frame. */
typedef BE_ERR (*BEWRITEVBRHEADER)(const char *file);

#define TEXT_BEINITSTREAM "beInitStream"
#define TEXT_BEENCODECHUNK "beEncodeChunk"
#define TEXT_BEDEINITSTREAM "beDeinitStream"
#define TEXT_BECLOSESTREAM "beCloseStream"
#define TEXT_BEVERSION "beVersion"
#define TEXT_BEWRITEVBRHEADER "beWriteVBRHeader"

#ifdef __cplusplus
}
#endif

#endif /* FERROX_LAME_ENC_DLL_H */
