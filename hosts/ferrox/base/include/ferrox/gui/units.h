// Numbers and units as the current language writes them: a decimal comma in
// Russian and Ukrainian, and each unit through the language file ("%1 kHz"
// is "%1 кГц" in Russian).
#pragma once

#include <QString>

namespace fx::gui {

// `value` with `decimals` digits after the decimal separator of the current
// language ("45.50" in English, "45,50" in Russian and Ukrainian).
QString LocalNumber(double value, int decimals);

QString KbitPerSecond(int kbps);       // "448 kbit/s"
QString KiloHertz(int hz);             // "48 kHz", "44.1 kHz", "22.05 kHz"
QString Hertz(int hz);                 // "48000 Hz"
QString Seconds(double seconds, int decimals);  // "2 s", "2.50 s"
QString Megabytes(double megabytes);   // "0.00 MB"
QString Percent(double percent, int decimals);  // "45.50 %"

// A text a module or the engine wrote in English with the suite's units
// ("MP3 CBR: 128 kbit/s; 44100 Hz; Joint Stereo", "16 bit", "44.1 kHz",
// "dynrng -5.0..+6.0 dB", "[0] eng AC-3 2/0 (2.0) (48 kHz, 2 channels)"):
// each number (or range of numbers) with its unit
// in the current language's form, and the channel-mode words that stand
// alone between separators translated. Other text is kept as it is.
QString LocalizeUnits(const QString& english);

}  // namespace fx::gui
