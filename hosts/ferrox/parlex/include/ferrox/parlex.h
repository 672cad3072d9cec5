/* Parlex: the GUI's language runtime.
 *
 * Every text the GUI shows passes through _LaGetStr, keyed by its English
 * wording; every dialog passes through _LaSetupDlg after it is built, which
 * translates the texts of its widgets in place. Language ids are Windows
 * language ids (0x409 English (United States), 0x419 Russian, 0x422
 * Ukrainian); English is always available.
 */
#ifndef FERROX_PARLEX_H
#define FERROX_PARLEX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Resource-handle function and string loader of the original interface;
 * accepted and unused here. */
typedef void* (*LaResourceHandleFn)(void);
typedef int (*LaStringLoaderFn)(void* instance, unsigned id, char* buffer, int size);

/* Opens the language file `fileName` (looked up in the program folder when
 * relative) for the product `productCode`. */
void _LaInit(const char* fileName, const char* productCode, int32_t reserved1,
             int32_t reserved2, int32_t reserved3, LaResourceHandleFn resourceHandle,
             LaStringLoaderFn stringLoader);

/* The text to show for the English `text` in the current language; the
 * result stays valid until the language changes. */
const char* _LaGetStr(const char* text);

/* Translates the texts of a dialog's widgets in place (`dialog` is a
 * QWidget*). */
void _LaSetupDlg(void* dialog);

int32_t _LaGetLangCount(void);
int32_t _LaGetCurrentLang(void);
/* 1 when the language was switched (and is remembered for the next start),
 * 0 on a language-file error. `reserved` is 0. */
int32_t _LaSetCurrentLang(int32_t langId, int32_t reserved);
/* Writes the display name of language `index` into `buffer` (1024 bytes). */
void _LaGetLangName(int32_t index, char* buffer);
int32_t _LaGetLang(int32_t index);
int32_t _LaIsLangAvailable(int32_t langId);

#ifdef __cplusplus
}
#endif

#endif
