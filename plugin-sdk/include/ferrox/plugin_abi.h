/*
 * Ferrox Pro plug-in SDK: the binary records shared by the engine (Corvex),
 * its input, output and compress modules, the tag module and the host.
 *
 * Plain C so that modules in any language can use it. Field order and types
 * are binding: 32-bit integers are int32_t, pointers and handles are
 * pointers. On a 32-bit build every offset equals the documented one (see the
 * static assertions at the end); on x86-64 the natural layout applies.
 */
#ifndef FERROX_PLUGIN_ABI_H
#define FERROX_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exported entry points are C symbols with default visibility. */
#ifdef __cplusplus
#define FX_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define FX_EXPORT __attribute__((visibility("default")))
#endif

/* ------------------------------------------------------------------------ */
/* Versions, export names, window messages                                  */
/* ------------------------------------------------------------------------ */

#define FX_INPUT_VERSION_WINAMP 0x100   /* Winamp 2 input layout */
#define FX_INPUT_VERSION_OWN 0x1000     /* own modules: offset 68 is the last-error entry */
#define FX_INPUT_EX_VERSION 0x100
#define FX_OUTPUT_MIN_VERSION 0x10      /* output plug-ins: 15 and below are refused */
#define FX_OUTPUT_ENGINE_ID 0x10000     /* id of the engine's own sinks */
#define FX_COMPRESS_VERSION 16          /* compress modules: 15 and below are refused */
#define FX_TAG_MODULE_HEADER 17
#define FX_INFOLINE_TEXT 1              /* InfoLine kind of a text line */

#define FX_EXPORT_INPUT "TZconvInputModAddr"
#define FX_EXPORT_INPUT_EX "TZconvInputModAddrEx"
#define FX_EXPORT_WINAMP_INPUT "winampGetInModule2"
#define FX_EXPORT_WINAMP_OUTPUT "winampGetOutModule"
#define FX_EXPORT_COMPRESS "RegisterCompressModule"
#define FX_EXPORT_TAG_MODULE "kolbtGetTagModule"
#define FX_EXPORT_HOST_SERVICES "SetHostServices"
/* Optional export of an input module: the help text of its decoder
 * parameters (what -HELPENC <module> shows). */
#define FX_EXPORT_DECODER_HELP "FxDecoderHelpText"
typedef const char *(*FxDecoderHelpTextFn)(void);

#define FX_WM_USER 0x400u
#define FX_WM_END_OF_STREAM (FX_WM_USER + 2u) /* all audio written, sink no longer plays */
#define FX_WM_END_OF_STREAM2 (FX_WM_USER + 3u) /* treated like FX_WM_END_OF_STREAM */
#define FX_WM_READ_ERROR (FX_WM_USER + 4u)    /* own modules: reading the source failed */
#define FX_WM_CLOSE 0x0010u
#define FX_WM_DESTROY 0x0002u

/* ------------------------------------------------------------------------ */
/* Window handles                                                           */
/* ------------------------------------------------------------------------ */

/*
 * A window handle is an opaque pointer to an object whose first member is
 * this header. The engine's hidden window implements `post` over a
 * thread-safe queue; modules post through FxPostMessage and never link the
 * engine. Posting to a null handle does nothing.
 */
typedef struct FxWindow FxWindow;
struct FxWindow {
  uint32_t magic; /* FX_WINDOW_MAGIC while the window exists */
  int32_t (*post)(FxWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
};
typedef FxWindow *FxHwnd;
#define FX_WINDOW_MAGIC 0x46785744u /* "DWxF" */

/* Posts a message; returns nonzero when it was queued. */
static inline int32_t FxPostMessage(FxHwnd window, uint32_t message, uintptr_t wparam,
                                    intptr_t lparam) {
  if (window == NULL || window->magic != FX_WINDOW_MAGIC || window->post == NULL) return 0;
  return window->post(window, message, wparam, lparam);
}

typedef void *FxModuleHandle; /* a loaded library (dlopen handle) */

/* ------------------------------------------------------------------------ */
/* PCM format                                                               */
/* ------------------------------------------------------------------------ */

#pragma pack(push, 1)
/* The 18-byte wave format header of RIFF/WAVE files, little-endian. */
typedef struct WAVEFORMATEX {
  uint16_t wFormatTag;      /* 1 PCM, 3 IEEE float */
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec; /* nSamplesPerSec * nBlockAlign */
  uint16_t nBlockAlign;     /* nChannels * wBitsPerSample / 8 */
  uint16_t wBitsPerSample;
  uint16_t cbSize;          /* bytes of extra format data that follow */
} WAVEFORMATEX;
#pragma pack(pop)

#define FX_WAVE_FORMAT_PCM 1
#define FX_WAVE_FORMAT_IEEE_FLOAT 3

/* ------------------------------------------------------------------------ */
/* Output sinks (Winamp 2 output plug-in layout)                            */
/* ------------------------------------------------------------------------ */

typedef struct OutputModule OutputModule;
struct OutputModule {
  int32_t version;                 /*  0 */
  const char *description;         /*  4 */
  intptr_t id;                     /*  8 */
  FxHwnd hMainWindow;              /* 12 set by the engine */
  FxModuleHandle hDllInstance;     /* 16 set by the engine */
  void (*Config)(FxHwnd parent);   /* 20 */
  void (*About)(FxHwnd parent);    /* 24 */
  void (*Init)(void);              /* 28 */
  void (*Quit)(void);              /* 32 */
  int32_t (*Open)(int32_t samplerate, int32_t numchannels, int32_t bitspersamp,
                  int32_t bufferlenms, int32_t prebufferms); /* 36 negative = failure */
  void (*Close)(void);                                 /* 40 */
  int32_t (*Write)(const char *buf, int32_t len);      /* 44 negative = failure */
  int32_t (*CanWrite)(void);                           /* 48 bytes a Write may pass now */
  int32_t (*IsPlaying)(void);                          /* 52 */
  int32_t (*Pause)(int32_t pause);                     /* 56 */
  void (*SetVolume)(int32_t volume);                   /* 60 0..255 */
  void (*SetPan)(int32_t pan);                         /* 64 -127..127 */
  void (*Flush)(int32_t t);                            /* 68 position in ms */
  int32_t (*GetOutputTime)(void);                      /* 72 ms */
  int32_t (*GetWrittenTime)(void);                     /* 76 ms */
};

typedef OutputModule *(*FxGetOutModuleFn)(void);

/* ------------------------------------------------------------------------ */
/* Input modules (Winamp 2 input plug-in layout)                            */
/* ------------------------------------------------------------------------ */

typedef struct InputModule InputModule;
struct InputModule {
  int32_t version;                 /*   0 0x100 Winamp, 0x1000 own modules */
  const char *description;         /*   4 */
  FxHwnd hMainWindow;              /*   8 set by the engine */
  FxModuleHandle hDllInstance;     /*  12 set by the engine */
  const char *FileExtensions;      /*  16 pairs "EXT;EXT\0Description\0", ended by "\0" */
  int32_t is_seekable;             /*  20 */
  int32_t UsesOutputPlug;          /*  24 must be nonzero */
  void (*Config)(FxHwnd parent);   /*  28 */
  void (*About)(FxHwnd parent);    /*  32 */
  void (*Init)(void);              /*  36 */
  void (*Quit)(void);              /*  40 */
  void (*GetFileInfo)(const char *file, char *title, int32_t *length_in_ms); /* 44 */
  int32_t (*InfoBox)(const char *file, FxHwnd parent);                     /* 48 */
  int32_t (*IsOurFile)(const char *file);                                  /* 52 */
  int32_t (*Play)(const char *file);                                       /* 56 0 = started */
  void (*Pause)(void);                                                     /* 60 */
  void (*UnPause)(void);                                                   /* 64 */
  int32_t (*IsPaused)(void); /* 68 for version 0x1000: last-error entry -> message id */
  void (*Stop)(void);                                                      /* 72 */
  int32_t (*GetLength)(void);                                              /* 76 ms */
  int32_t (*GetOutputTime)(void);                                          /* 80 ms */
  void (*SetOutputTime)(int32_t time);                                     /* 84 */
  void (*SetVolume)(int32_t volume);                                       /* 88 */
  void (*SetPan)(int32_t pan);                                             /* 92 */
  void (*SAVSAInit)(int32_t maxlatency_in_ms, int32_t srate);              /* 96 */
  void (*SAVSADeInit)(void);                                               /* 100 */
  void (*SAAddPCMData)(void *data, int32_t nch, int32_t bps, int32_t timestamp); /* 104 */
  int32_t (*SAGetMode)(void);                                              /* 108 */
  void (*SAAdd)(void *data, int32_t timestamp, int32_t csa);               /* 112 */
  void (*VSAAddPCMData)(void *data, int32_t nch, int32_t bps, int32_t timestamp); /* 116 */
  int32_t (*VSAGetMode)(int32_t *specNch, int32_t *waveNch);               /* 120 */
  void (*VSAAdd)(void *data, int32_t timestamp);                           /* 124 */
  void (*VSASetInfo)(int32_t nch, int32_t srate);                          /* 128 */
  int32_t (*dsp_isactive)(void);                                           /* 132 */
  int32_t (*dsp_dosamples)(int16_t *samples, int32_t numsamples, int32_t bps, int32_t nch,
                           int32_t srate);                                 /* 136 */
  void (*EQSet)(int32_t on, char data[10], int32_t preamp);                /* 140 */
  void (*SetInfo)(int32_t bitrate, int32_t srate, int32_t stereo, int32_t synched); /* 144 */
  OutputModule *outMod;                                                    /* 148 set by the engine */
};

/* One line of extended stream information. */
typedef struct InfoLine {
  int32_t kind;      /* FX_INFOLINE_TEXT for a text line */
  void *reserved;
  const char *text;  /* zero-terminated line, or null */
} InfoLine;

/*
 * The record an own AC-3 input module passes as `data` to the visualisation
 * entry (SAAddPCMData, offset 104) before it writes each output block; the
 * engine hands it on unchanged to the host's visualisation callback.
 */
typedef struct FxDecodedBlock {
  const int16_t *pcm;   /* 256 interleaved 16-bit stereo frames (the block written next) */
  const void *decoder;  /* the module's Ac3DecoderState: the block's six float slots */
  int32_t attenuation;  /* running gain of the mixer in tenths of a dB (0 at unity) */
} FxDecodedBlock;

typedef struct InputModuleEx {
  int32_t version;                          /*  0 0x100 */
  int32_t (*SetParams)(const char *text);   /*  4 nonzero when accepted */
  void (*ResetParams)(void);                /*  8 */
  void (*GetParams)(char *buffer);          /* 12 buffer of 256 bytes */
  intptr_t reserved;                        /* 16 0 */
  InfoLine ***(*GetInfo)(const char *file); /* 20 address of a null-ended array of line pointers */
} InputModuleEx;

#define FX_PARAMS_BUFFER 256

typedef InputModule *(*FxGetInModuleFn)(void);
typedef InputModuleEx *(*FxGetInModuleExFn)(void);

/* ------------------------------------------------------------------------ */
/* Settings-panel controls                                                  */
/* ------------------------------------------------------------------------ */

/*
 * A control of the host's encoder settings panel (a label, a drop-down list
 * or the extra button). The host implements the operations over its widgets;
 * modules reach them through the inline helpers below. Index -1 means "no
 * selection".
 */
typedef struct FxControl FxControl;
typedef struct FxControlOps {
  void (*set_text)(FxControl *control, const char *text);
  void (*clear)(FxControl *control);
  int32_t (*add_item)(FxControl *control, const char *text); /* returns the new item's index */
  void (*select)(FxControl *control, int32_t index);
  int32_t (*get_selection)(FxControl *control);
  void (*enable)(FxControl *control, int32_t enabled);
} FxControlOps;
struct FxControl {
  const FxControlOps *ops;
  void *host; /* the host's own data */
};

static inline void FxControlSetText(FxControl *c, const char *text) {
  if (c && c->ops && c->ops->set_text) c->ops->set_text(c, text);
}
static inline void FxControlClear(FxControl *c) {
  if (c && c->ops && c->ops->clear) c->ops->clear(c);
}
static inline int32_t FxControlAddItem(FxControl *c, const char *text) {
  return (c && c->ops && c->ops->add_item) ? c->ops->add_item(c, text) : -1;
}
static inline void FxControlSelect(FxControl *c, int32_t index) {
  if (c && c->ops && c->ops->select) c->ops->select(c, index);
}
static inline int32_t FxControlGetSelection(FxControl *c) {
  return (c && c->ops && c->ops->get_selection) ? c->ops->get_selection(c) : -1;
}
static inline void FxControlEnable(FxControl *c, int32_t enabled) {
  if (c && c->ops && c->ops->enable) c->ops->enable(c, enabled);
}

/* The nine controls of the settings panel, in this order. */
typedef struct EncoderControls {
  FxControl *label1;
  FxControl *list1;
  FxControl *label2;
  FxControl *list2;
  FxControl *label3;
  FxControl *list3;
  FxControl *label4;
  FxControl *list4;
  FxControl *extra;
} EncoderControls;

/* ------------------------------------------------------------------------ */
/* Host services (message boxes and module dialogs)                         */
/* ------------------------------------------------------------------------ */

/* One check box of a module dialog. */
typedef struct FxDialogCheck {
  int32_t id;
  const char *text;
  int32_t checked;
  int32_t enabled;
} FxDialogCheck;

/*
 * A modal dialog described by a module and shown by the host: a title, an
 * optional group box caption, check boxes, OK and Cancel. When the user
 * toggles a box the host updates `checked` and calls on_toggle (when set),
 * which may change `checked`/`enabled` of any box; the host then refreshes.
 */
typedef struct FxDialog FxDialog;
struct FxDialog {
  const char *title;
  const char *group;
  int32_t count;
  FxDialogCheck *checks;
  void (*on_toggle)(FxDialog *dialog, int32_t id);
  void *user;
};

#define FX_MB_OK 0x0u
#define FX_MB_ICONERROR 0x10u
#define FX_IDOK 1
#define FX_IDCANCEL 2

typedef struct FxHostServices {
  int32_t version; /* FX_HOST_SERVICES_VERSION */
  /* Shows a message box; returns the button pressed (FX_IDOK ...). */
  int32_t (*message_box)(const char *text, const char *caption, uint32_t flags);
  /* Shows a module dialog modally; 1 for OK (boxes updated), 0 for Cancel. */
  int32_t (*show_dialog)(FxDialog *dialog);
  /* Version 2: a module's texts for the host while a command runs, in the
   * form of the HostCallbacks message and error callbacks (a message id and
   * one argument; id 0 carries a raw text). Errors and warnings go through
   * error. Either may be null. */
  void (*message)(int32_t id, const char *argument);
  void (*error)(int32_t id, const char *argument);
} FxHostServices;
#define FX_HOST_SERVICES_VERSION 2

/* Optional export of any module: the engine hands its host services after loading. */
typedef void (*FxSetHostServicesFn)(const FxHostServices *services);

/* ------------------------------------------------------------------------ */
/* Compress modules                                                         */
/* ------------------------------------------------------------------------ */

/* Settings record, created and freed by the module; opaque to the engine. */
typedef struct EncoderSettings {
  int32_t size;       /* size of data in bytes */
  int32_t reserved1;
  int32_t reserved2;
  void *data;         /* the module's settings data */
  int32_t reserved3;
} EncoderSettings;

typedef struct TestPreset {
  const char *params; /* parameter string, e.g. "b:8 f:8000 c:1" */
  const char *name;   /* preset name, e.g. "8000_8bit_mono" */
} TestPreset;

#define FX_PARAM_STRING_BUFFER 1024

typedef struct CompressModule CompressModule;
struct CompressModule {
  int32_t version;                 /*   0 16 */
  const char *description;         /*   4 */
  const char *extension;           /*   8 "WAV", "MP3", "WMA" */
  const char *typeDescription;     /*  12 */
  int32_t reserved16;              /*  16 1 in all modules (panel interface id) */
  int32_t reserved20;              /*  20 0 */
  int32_t reserved24;              /*  24 0 */
  FxModuleHandle hDllInstance;     /*  28 set by the engine */
  int32_t *priority;               /*  32 cell the engine writes the -CPU priority (0..5) into */
  void (*Init)(void);              /*  36 */
  void (*Quit)(void);              /*  40 */
  void (*GuiInit)(EncoderControls *controls);                                /* 44 */
  void (*GuiSet)(EncoderControls *controls, EncoderSettings *settings);      /* 48 */
  void (*GuiGet)(EncoderControls *controls, EncoderSettings **settings);     /* 52 */
  int32_t (*GuiNotify)(EncoderControls *controls, int32_t which);            /* 56 */
  int32_t (*Advanced)(FxHwnd parent);                                        /* 60 */
  intptr_t reserved64;                                                       /* 64 0 */
  intptr_t reserved68;                                                       /* 68 0 */
  void (*GetDefault)(EncoderSettings **settings);                            /* 72 */
  void (*ReservedEntry)(void);                                               /* 76 */
  EncoderSettings *(*NewSettings)(void);                                     /* 80 */
  void (*FreeSettings)(EncoderSettings **settings);                          /* 84 */
  void (*ShortDesc)(EncoderSettings *settings, char **text);                 /* 88 */
  void (*ToParamString)(EncoderSettings *settings, char **text);             /* 92 1024 bytes */
  int32_t (*Parse)(const char *text, EncoderSettings **settings, int32_t *changed); /* 96 */
  int32_t (*Open)(const char *file, EncoderSettings *settings, const WAVEFORMATEX *source,
                  int32_t *flag);                                            /* 100 */
  int32_t (*BlockSize)(void);                                                /* 104 */
  int32_t (*WriteBlock)(const void *block);                                  /* 108 */
  int32_t (*WriteLast)(const void *buffer, int32_t bytes);                   /* 112 */
  int32_t (*Close)(void);                                                    /* 116 */
  const char *(*HelpText)(void);                                             /* 120 */
  intptr_t reserved124;                                                      /* 124 0 */
  intptr_t reserved128;                                                      /* 128 0 */
  int32_t (*GetTestPreset)(TestPreset *preset, int32_t index);               /* 132 */
  void (*SetQuiet)(int32_t quiet);                                           /* 136 */
  void (*FrequencyCheck)(int32_t source_rate, int32_t target_rate);          /* 140 set by the engine */
  void (*SetRate)(EncoderSettings *settings, int32_t unused, int32_t rate);  /* 144 */
  int32_t (*TwoPass)(void);                                                  /* 148 optional */
};

typedef CompressModule *(*FxRegisterCompressModuleFn)(void);

/*
 * Samples finer than 16 bits. The engine asks the compress module which
 * sample size it wants from the decoder for its settings (optional export;
 * without it, 16) and hands that to the input module before Play (optional
 * export; without it the module writes 16 bits). 32 means 32-bit integer
 * PCM: the decoder's precision for 24-bit and float outputs. The input
 * module's Init goes back to 16.
 */
#define FX_EXPORT_SOURCE_BITS "FxSourceBits"
typedef int32_t (*FxSourceBitsFn)(EncoderSettings *settings);
/* Returns the sample size the input module will write (16 or 32). */
#define FX_EXPORT_OUTPUT_BITS "FxSetOutputBits"
typedef int32_t (*FxSetOutputBitsFn)(int32_t bits);

/* ------------------------------------------------------------------------ */
/* Tag module                                                               */
/* ------------------------------------------------------------------------ */

/* CD extension table of the tag module: GetDiscID(drive) and a zero word. */
typedef struct TagCdExtension {
  uint32_t (*GetDiscID)(int32_t drive);
  intptr_t zero;
} TagCdExtension;

typedef struct TagModule TagModule;
struct TagModule {
  int32_t header;                  /*   0 17 */
  const char *description;         /*   4 "Tagora module v0.96" */
  int32_t reserved8;               /*   8 */
  FxModuleHandle hModule;          /*  12 set by the engine */
  void (*Init)(void);              /*  16 */
  void (*DeInit)(void);            /*  20 */
  int32_t reserved24;              /*  24 */
  int32_t reserved28;              /*  28 */
  int32_t reserved32;              /*  32 */
  int32_t reserved36;              /*  36 */
  int32_t (*IsSupportedFile)(const char *path);                          /*  40 file kind */
  int32_t (*ReadFromFile)(const char *path);                             /*  44 */
  int32_t (*UpdateToFile)(const char *path, int32_t writeV1, int32_t writeV2); /* 48 */
  int32_t (*ClearID)(const char *path, int32_t which);                   /*  52 */
  void (*ClearTags)(void);                                               /*  56 */
  void (*AddSetTag)(const char *value, int32_t field, int32_t toV1);     /*  60 */
  int32_t (*GetTag)(char **value, int32_t field, int32_t fromV1);        /*  64 */
  void (*CopyIDTag)(int32_t v1ToV2);                                     /*  68 */
  int32_t (*GetTagString)(char **text);                                  /*  72 */
  int32_t (*SetTagString)(const char *text, int32_t keep);               /*  76 */
  /* host slots, filled by the engine before Init */
  int32_t (*GetTrim)(char **text);                                       /*  80 */
  char *(*GetFileExtension)(const char *name);                           /*  84 */
  int32_t (*AssignString)(const char *text, char **target);              /*  88 */
  void (*AddStr)(char **target, const char *text);                       /*  92 */
  void (*TraceEnter)(const char *module, const char *function);          /*  96 */
  void (*TraceLeave)(void);                                              /* 100 */
  int32_t (*HasTag)(int32_t which);                                      /* 104 */
  void (*FreeString)(char **value);                                      /* 108 */
  const TagCdExtension *cdExtension;                                     /* 112 */
};

typedef TagModule *(*FxGetTagModuleFn)(void);

/* Optional export of the tag module: why its last ReadFromFile returned 0,
 * as an engine message id (ferrox/messages.h) with its argument in *argument,
 * or 0 when there is no cause to name beyond the file holding no tag. The
 * argument stays valid until the next call into the module. */
#define FX_EXPORT_TAG_READ_ERROR "FxTagReadError"
typedef int32_t (*FxTagReadErrorFn)(const char **argument);

/* ------------------------------------------------------------------------ */
/* Host callbacks (owned by the engine, filled by the host)                 */
/* ------------------------------------------------------------------------ */

typedef struct HostCallbacks {
  void (*message)(int32_t id, const void *argument);        /* 0x00 id 0 carries a raw text */
  void (*error)(int32_t id, const char *argument);          /* 0x04 */
  void (*progressPosition)(int32_t value);                  /* 0x08 */
  void (*progressRange)(int32_t value);                     /* 0x0C */
  void *reserved10;                                         /* 0x10 */
  void *reserved14;                                         /* 0x14 */
  void (*generalUsage)(const void *ignored);                /* 0x18 */
  void (*visualisation)(const void *samples, int32_t timestamp); /* 0x1C */
  void (*reservedCallback)(void);                           /* 0x20 unused */
  int32_t hostWord24;                                       /* 0x24 unused */
  int32_t lastResult;                                       /* 0x28 engine */
  int32_t abortFlag;                                        /* 0x2C engine and host (atomic access) */
  int32_t hostWord30;                                       /* 0x30 unused */
  int32_t hostWord34;                                       /* 0x34 unused */
  int32_t reserved38;                                       /* 0x38 */
  TagModule *tagModule;                                     /* 0x3C engine */
  int32_t hostWord40;                                       /* 0x40 unused */
  int32_t panelModuleLoaded;                                /* 0x44 unused (LoadPlugIn_GUI returns it) */
} HostCallbacks;

/* ------------------------------------------------------------------------ */
/* Layout checks                                                            */
/* ------------------------------------------------------------------------ */

#if defined(__cplusplus)
#define FX_STATIC_ASSERT static_assert
#else
#define FX_STATIC_ASSERT _Static_assert
#endif

#define FX_AT(type, field, off32, off64)                                            \
  FX_STATIC_ASSERT(offsetof(type, field) == (sizeof(void *) == 4 ? (off32) : (off64)), \
                   #type "." #field " offset")

FX_STATIC_ASSERT(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX size");
FX_STATIC_ASSERT(sizeof(void *) == 4 || sizeof(void *) == 8, "32- or 64-bit target");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit targets: the documented sizes */
FX_STATIC_ASSERT(sizeof(InputModule) == 152, "InputModule size");
FX_STATIC_ASSERT(sizeof(OutputModule) == 80, "OutputModule size");
FX_STATIC_ASSERT(sizeof(CompressModule) == 152, "CompressModule size");
FX_STATIC_ASSERT(sizeof(EncoderSettings) == 20, "EncoderSettings size");
FX_STATIC_ASSERT(sizeof(EncoderControls) == 36, "EncoderControls size");
FX_STATIC_ASSERT(sizeof(HostCallbacks) == 72, "HostCallbacks size");
FX_STATIC_ASSERT(sizeof(TagModule) == 116, "TagModule size (29 words)");
#else
/* x86-64 natural layout */
FX_STATIC_ASSERT(sizeof(InputModule) == 296, "InputModule size");
FX_STATIC_ASSERT(sizeof(OutputModule) == 160, "OutputModule size");
FX_STATIC_ASSERT(sizeof(CompressModule) == 296, "CompressModule size");
FX_STATIC_ASSERT(sizeof(EncoderSettings) == 32, "EncoderSettings size");
FX_STATIC_ASSERT(sizeof(EncoderControls) == 72, "EncoderControls size");
FX_STATIC_ASSERT(sizeof(HostCallbacks) == 112, "HostCallbacks size");
FX_STATIC_ASSERT(sizeof(TagModule) == 216, "TagModule size");
#endif

FX_AT(InputModule, hMainWindow, 8, 16);
FX_AT(InputModule, FileExtensions, 16, 32);
FX_AT(InputModule, UsesOutputPlug, 24, 44);
FX_AT(InputModule, Init, 36, 64);
FX_AT(InputModule, GetFileInfo, 44, 80);
FX_AT(InputModule, Play, 56, 104);
FX_AT(InputModule, IsPaused, 68, 128);
FX_AT(InputModule, Stop, 72, 136);
FX_AT(InputModule, SetOutputTime, 84, 160);
FX_AT(InputModule, SAVSAInit, 96, 184);
FX_AT(InputModule, SAAddPCMData, 104, 200);
FX_AT(InputModule, dsp_dosamples, 136, 264);
FX_AT(InputModule, SetInfo, 144, 280);
FX_AT(InputModule, outMod, 148, 288);
FX_AT(InputModuleEx, GetInfo, 20, 40);
FX_AT(OutputModule, hMainWindow, 12, 24);
FX_AT(OutputModule, Init, 28, 56);
FX_AT(OutputModule, Open, 36, 72);
FX_AT(OutputModule, Write, 44, 88);
FX_AT(OutputModule, Flush, 68, 136);
FX_AT(OutputModule, GetWrittenTime, 76, 152);
FX_AT(CompressModule, hDllInstance, 28, 48);
FX_AT(CompressModule, priority, 32, 56);
FX_AT(CompressModule, Init, 36, 64);
FX_AT(CompressModule, GuiInit, 44, 80);
FX_AT(CompressModule, Advanced, 60, 112);
FX_AT(CompressModule, GetDefault, 72, 136);
FX_AT(CompressModule, ShortDesc, 88, 168);
FX_AT(CompressModule, Parse, 96, 184);
FX_AT(CompressModule, Open, 100, 192);
FX_AT(CompressModule, WriteBlock, 108, 208);
FX_AT(CompressModule, HelpText, 120, 232);
FX_AT(CompressModule, GetTestPreset, 132, 256);
FX_AT(CompressModule, FrequencyCheck, 140, 272);
FX_AT(CompressModule, SetRate, 144, 280);
FX_AT(CompressModule, TwoPass, 148, 288);
FX_AT(EncoderSettings, data, 12, 16);
FX_AT(HostCallbacks, message, 0x00, 0);
FX_AT(HostCallbacks, progressRange, 0x0C, 24);
FX_AT(HostCallbacks, generalUsage, 0x18, 48);
FX_AT(HostCallbacks, visualisation, 0x1C, 56);
FX_AT(HostCallbacks, hostWord24, 0x24, 72);
FX_AT(HostCallbacks, lastResult, 0x28, 76);
FX_AT(HostCallbacks, abortFlag, 0x2C, 80);
FX_AT(HostCallbacks, hostWord34, 0x34, 88);
FX_AT(HostCallbacks, tagModule, 0x3C, 96);
FX_AT(HostCallbacks, panelModuleLoaded, 0x44, 108);
FX_AT(TagModule, hModule, 12, 24);
FX_AT(TagModule, Init, 16, 32);
FX_AT(TagModule, IsSupportedFile, 40, 64);
FX_AT(TagModule, ReadFromFile, 44, 72);
FX_AT(TagModule, UpdateToFile, 48, 80);
FX_AT(TagModule, ClearTags, 56, 96);
FX_AT(TagModule, GetTag, 64, 112);
FX_AT(TagModule, CopyIDTag, 68, 120);
FX_AT(TagModule, SetTagString, 76, 136);
FX_AT(TagModule, GetTrim, 80, 144);
FX_AT(TagModule, GetFileExtension, 84, 152);
FX_AT(TagModule, AssignString, 88, 160);
FX_AT(TagModule, AddStr, 92, 168);
FX_AT(TagModule, TraceEnter, 96, 176);
FX_AT(TagModule, TraceLeave, 100, 184);
FX_AT(TagModule, HasTag, 104, 192);
FX_AT(TagModule, FreeString, 108, 200);
FX_AT(TagModule, cdExtension, 112, 208);

#undef FX_AT

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FERROX_PLUGIN_ABI_H */
