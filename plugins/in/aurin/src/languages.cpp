// Language names by AC-3 language code.
#include "languages.h"

namespace fx::aurin {

namespace {
// Indexed directly by langcod, so each entry's position must equal its code value. Codes without a
// listed name hold their own hex value as text; for example, code 44 gives "0x2c".
const char *const kLanguages[128] = {
    "unknown", "Albanian", "Breton", "Catalan", "Croatian", "Welsh", "Czech", "Danish",
    "German", "English", "Spanish", "Esperanto", "Estonian", "Basque", "Faroese", "French",
    "Frisian", "Irish", "Gaelic", "Galician", "Icelandic", "Italian", "Lappish", "Latin",
    "Latvian", "Luxembourgian", "Lithuanian", "Hungarian", "Maltese", "Dutch", "Norwegian",
    "Occitan", "Polish", "Portugese", "Romanian", "Romansh", "Serbian", "Slovak", "Slovene",
    "Finnish", "Swedish", "Turkish", "Flemish", "Walloon",
    "0x2c", "0x2d", "0x2e", "0x2f", "0x30", "0x31", "0x32", "0x33", "0x34", "0x35", "0x36",
    "0x37", "0x38", "0x39", "0x3a", "0x3b", "0x3c", "0x3d", "0x3e", "0x3f",
    "background", "0x41", "0x42", "0x43", "0x44",
    "Zulu", "Vietnamese", "Uzbek", "Urdu", "Ukrainian", "Thai", "Telugu", "Tatar", "Tamil",
    "Tadzhik", "Swahili", "Sranan Tongo", "Somali", "Sinhalese", "Shona", "Serbo-Croat",
    "Ruthenian", "Russian", "Quechua", "Pustu", "Punjabi", "Persian", "Papamiento", "Oriya",
    "Nepali", "Ndebele", "Marathi", "Moldavian", "Malaysian", "Malagasay", "Macedonian",
    "Laotian", "Korean", "Khmer", "Kazakh", "Kannada", "Japanese", "Indonesian", "Hindi",
    "Hebrew", "Hausa", "Gurani", "Gujurati", "Greek", "Georgian", "Fulani", "Dari", "Churash",
    "Chinese", "Burmese", "Bulgarian", "Bengali", "Belorussian", "Bambora", "Azerbijani",
    "Assamese", "Armenian", "Arabic", "Amharic"};
}  // namespace

// Takes any int32_t and checks the range before indexing, so callers need not validate the code
// themselves.
const char *LanguageName(int32_t langcod) {
  // Negative codes and codes above 127 would read outside the 128-entry table. They map to entry 0
  // just as code 0 does; for example, 200 gives "unknown".
  if (langcod <= 0 || langcod > 127) return kLanguages[0];
  // Codes 1..127 index the table directly; for example, 9 gives "English".
  return kLanguages[langcod];
}

}  // namespace fx::aurin
