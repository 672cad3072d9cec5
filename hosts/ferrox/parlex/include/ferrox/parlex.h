/* Parlex: the GUI's language runtime.
 *
 * Every text the GUI shows passes through _LaGetStr, keyed by its English
 * wording; every dialog passes through _LaSetupDlg after it is built, which
 * translates the texts of its widgets in place. Language ids are Windows
 * language ids (0x409 English (United States), 0x419 Russian, 0x422
 * Ukrainian); English is always available.
 *
 * The language file ("Ferrox Pro.la" in the program folder) is UTF-8 text:
 *
 *   # a comment line
 *   @product 740301                 product code; must match _LaInit's
 *   @lang 0x409 en English          language id, tag and display name
 *   @lang 0x419 ru Русский
 *
 *   en: Show log                    one entry: the English key first,
 *   ru: Показать журнал             then one line per language tag
 *   uk: Показати журнал
 *
 * Entries are separated by blank lines (or begin at the next "en:" line).
 * The text starts after "<tag>: " and runs to the end of the line; "\n",
 * "\r", "\t", "\\" and "\s" (a space, for leading or trailing spaces) are
 * escapes. An English entry line is the key; a language without a line in
 * an entry shows the English text. Lines the reader does not understand are
 * errors (see ferrox/parlex_debug.h) and are skipped.
 *
 * In the source tree the file is merged at build time from fragments: the
 * header hosts/ferrox/parlex/lang/header.la first, then every
 * hosts/ferrox/<subsystem>/lang/ *.la in name order, so each subsystem keeps
 * its own texts.
 *
 * The chosen language is remembered in the user's settings (QSettings,
 * "Tavorin"/"Ferrox Pro", value "Language"); before the user has chosen
 * one, the language of the locale (LC_ALL, LC_MESSAGES or LANG, e.g.
 * "ru_RU.UTF-8") is in force when the file has it, else English. While a language other than
 * English is in force, Qt's own translations (qtbase_<tag>) are installed
 * too, so standard dialogs and buttons follow the language.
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
 * relative) for the product `productCode` and puts the remembered language
 * (or the locale's) in force. A file that is missing, unreadable or for another product
 * leaves English only. */
void _LaInit(const char* fileName, const char* productCode, int32_t reserved1,
             int32_t reserved2, int32_t reserved3, LaResourceHandleFn resourceHandle,
             LaStringLoaderFn stringLoader);

/* The text to show for the English `text` in the current language (for
 * English, `text` itself); the result stays valid until the next _LaInit. */
const char* _LaGetStr(const char* text);

/* Translates the texts of a widget tree in place (`dialog` is a QWidget*):
 * window titles, labels, buttons, check and radio boxes, group boxes, combo
 * box items, tab texts, tool tips and placeholder texts. The English key of
 * each text is kept with the widget, so a later call for another language
 * translates from English again. Widgets whose property "parlexSkip" is
 * true are left alone (texts the program sets itself: names, paths,
 * numbers); texts without a letter are never translated. */
void _LaSetupDlg(void* dialog);

int32_t _LaGetLangCount(void);
int32_t _LaGetCurrentLang(void);
/* 1 when the language was switched (and is remembered for the next start),
 * 0 on a language-file error (no such language in the file). `reserved` is
 * 0. */
int32_t _LaSetCurrentLang(int32_t langId, int32_t reserved);
/* Writes the display name of language `index` into `buffer` (1024 bytes). */
void _LaGetLangName(int32_t index, char* buffer);
int32_t _LaGetLang(int32_t index);
int32_t _LaIsLangAvailable(int32_t langId);

#ifdef __cplusplus
}
#endif

#endif
