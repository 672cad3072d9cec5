// Help texts of the keys, by help topic.
#include "lang/task.h"

namespace fx::engine {
namespace {

// Holds the help text of each key and hands it out by topic number. A text's position in this
// array is its topic, the number a key-table row stores in helpTopic; the comments only mark
// positions. Inserting or removing a text therefore shifts every later topic and must go with
// matching changes to those rows. Some topics serve two keys (0 for -I and -O, 8 for -LISTENC and
// -LISTDEC), and topic 23 describes the --string form, which no key row names. Each text starts
// with the key's syntax line, then a description and examples, indented by one space and separated
// by blank lines.
const char *const kHelpTexts[] = {
    /* 0 */
    " -I <file name>; -O <file name>\n\n"
    " Sets the input file (-I) and the output file (-O).\n"
    " Wildcards (* and ?) are allowed in the file-name part only.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav\n"
    " -I '/music/*.ac3' -O '/music/wav/*.wav' -ENC Wavry\n"
    " -I /music/*.ac3 -O /music/wav/ -ENC Wavry   (the shell expands the names)\n"
    " -I '*.*' -SHOWID\n\n"
    " An -O naming an existing folder writes into it; several input files\n"
    " need an output folder or mask.\n\n"
    " Note : when the extension of the input name holds a wildcard, only the\n"
    " files for which an input module exists are selected.",
    /* 1 */
    " -DELSOURCE\n\n"
    " Deletes the source file after the conversion. Works in conversion mode\n"
    " only, also when a batch file is created. The source is deleted only when\n"
    " its conversion completed successfully.\n\n"
    " Example :\n\n"
    " -I source.wav -O outfile.mp3 -ENC Loudex -DELSOURCE",
    /* 2 */
    " -RECURSIVE [copy]\n\n"
    " Also scans the subfolders. Works for conversion and for showing tags.\n"
    " Without 'copy' the source folder and all its subfolders are scanned\n"
    " with the source wildcard, and every file found is converted to a name\n"
    " based on its source name, all into the output folder.\n"
    " With 'copy' the structure and content of the source folder are copied\n"
    " to the output folder.\n\n"
    " Example :\n\n"
    " -I /sourcedir/*.wav -O /outdir/*.mp3 -ENC Loudex -RECURSIVE\n"
    " -I /sourcedir/*.wav -O /outdir/*.mp3 -ENC Loudex -RECURSIVE copy",
    /* 3 */
    " -BATCH <batch file>\n\n"
    " Batch conversion mode: runs the commands of a batch file made by\n"
    " -CREATEBATCH. Wildcards are allowed in the batch file name.\n\n"
    " Example :\n\n"
    " -BATCH batchfile.dbt\n"
    " -BATCH /my_batch_files/*.dbt",
    /* 4 */
    " -CREATEBATCH <batch file>\n\n"
    " Creates a batch file without converting. The batch file name must not\n"
    " contain wildcards. Run the batch file later with -BATCH.\n\n"
    " Example :\n\n"
    " -I /sourcedir/*.wav -O /outdir/*.mp3 -ENC Loudex -CREATEBATCH jobs.zbt",
    /* 5 */
    " -ENC <encoder name>\n\n"
    " Forces the encoder. When the output file extension is given, -ENC may be\n"
    " left out and the default encoder for that extension is used.\n"
    " The available encoders are listed by -LISTENC.\n\n"
    " Example :\n\n"
    " -I source.wav -O outfile.mp3 -ENC Loudex",
    /* 6 */
    " -ENCPARAM <encoder parameters string>\n\n"
    " Sets the encoder parameters. Without them the module's default settings\n"
    " are used. -HELPENC tells the parameters of each module.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -ENC Wavry -ENCPARAM \"f:22050 c:1 b:16\"\n"
    " -I source.ac3 -O outfile.mp3 -ENC Loudex -ENCPARAM \"f:48000 b:192\"",
    /* 7 */
    " -TESTENC\n\n"
    " A complete module test: converts the source with all parameter sets of\n"
    " the encoder into the given folder. No wildcards; the -O argument must be\n"
    " a folder.\n\n"
    " Example :\n\n"
    " -I source.wav -O /testdir/ -ENC Loudex -TESTENC",
    /* 8 */
    " -LISTENC; -LISTDEC\n\n"
    " Lists all compress (-LISTENC) or input (-LISTDEC) modules. For -LISTDEC\n"
    " a Winamp folder may be given (-WINAMP), which is then scanned for\n"
    " plug-ins usable with Ferrox Pro.\n\n"
    " Example :\n\n"
    " -LISTENC\n"
    " -LISTDEC -WINAMP /opt/winamp/",
    /* 9 */
    " -HELPENC <module name>\n\n"
    " Shows the parameter help of a compression module, or of a decoder\n"
    " (-DECPARAM) for an input module.\n\n"
    " Example :\n\n"
    " -HELPENC Wavry\n"
    " -HELPENC Loudex\n"
    " -HELPENC Aurin",
    /* 10 */
    " -COPYID <source:destination>\n\n"
    " Copies the ID tags of the source file to the output file; conversion\n"
    " mode only. Without argument A:A is used.\n"
    " 1 - ID v1.1, 2 - ID v2.x, A - both.\n\n"
    " Example :\n\n"
    " -I source.mp3 -O outfile.mp3 -ENC Loudex -COPYID 1:2",
    /* 11 */
    " -SETID [safe] <id version>: <field=argument> [<field=argument> [...]]\n\n"
    " Sets ID tags. With 'safe' only the given tags are written, the others\n"
    " are kept (marked as not available yet).\n"
    " Versions : idv1 - v1.1, idv2 - v2.x, id - all versions. The versions\n"
    " choose the ID3 tags of MP3 files; WAV files keep their tags in a RIFF\n"
    " INFO chunk, WMA, Ogg, FLAC and Opus files in their own tags.\n"
    " Fields :\n"
    "   TITL - Title\n"
    "   AUTH - Artist\n"
    "   ALBM - Album/CD name\n"
    "   YEAR - Year\n"
    "   GENR - Genre\n"
    "   COMT - Comments/copyright\n"
    "   TRCK - Track Number\n"
    "   ORIG - Original Artist/Lead Artist (not in version 1.x)\n"
    "   URLC - URL (Copyright URL) (not in version 1.x)\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.mp3 -ENC Loudex -SETID 'id: TITL=\"My song\"'\n"
    " -I song.mp3 -SETID 'safe idv2: AUTH=Someone URLC=http://example.org'\n\n"
    " A value with spaces goes in double quotes (TITL=\"My song\"), and the\n"
    " whole tag string in single quotes for the shell.",
    /* 12 */
    " -SHOWID\n\n Shows ID tags information of selected file.\n\n Example : -I sourcefile.mp3 -SHOWID",
    /* 13 */
    " -CPU <value>\n\n"
    " Sets the scheduling priority of the conversion, from 0 to 5:\n"
    "   0 - High: the priority the program was started with\n"
    "   1 - Normal (default): nice 5\n"
    "   2 - Below Normal: nice 10\n"
    "   3 - Low: nice 15\n"
    "   4 - Lower: nice 19\n"
    "   5 - Lowest: idle scheduling class, nice 19\n"
    " Every value runs at full speed on an idle machine and gives way to\n"
    " other work on a busy one.\n\n"
    " Example : -CPU 3",
    /* 14 */
    " -FIXFREQ <value>\n\n"
    " Fixes incorrect output sample rates. A rate is incorrect when the\n"
    " conversion goes between the families [8, 16, 32, 48 kHz] and\n"
    " [11, 22, 44 kHz].\n"
    "   0 - (default) warn only\n"
    "   1 - change an incorrect rate to the nearest correct value\n"
    "   2 - change an incorrect rate to the source rate\n"
    "   3 - always use the source rate\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.mp3 -FIXFREQ 2",
    /* 15 */
    " -PLAY\n\n Play input audio file.\n\n Example : -i test.wav -PLAY",
    /* 16 */
    " -DECPARAM <decoder parameters string>\n\n"
    " Sets the decoder parameters. Without them the module's default settings\n"
    " are used.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -DECPARAM m:ds a:150",
    /* 17 */
    " -DEC <decoder name>\n\n"
    " Sets the decoder for the converted or played file.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -DEC Aurin",
    /* 18 */
    " -PREVIEW <seconds>\n\n"
    " Stops the conversion or playback after this many seconds of output\n"
    " (a whole number).\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -PREVIEW 30",
    /* 19 */
    " -WINAMP <plugins folder>\n\n"
    " The Winamp folder to use when Winamp decoders are wanted; its 'plugins'\n"
    " subfolder holds the Winamp input modules.\n\n"
    " Example :\n\n"
    " -I source.mp3 -O *.wma -WINAMP \"/opt/winamp/\" -DEC in_mp3",
    /* 20 */
    " -SHOWINFO\n\n"
    " Shows extended information about the source file. It must be supported\n"
    " by the decoder module; Winamp modules do not support it. For an AC-3\n"
    " file or VOB stream Aurin also reports its gain words: the blocks that send\n"
    " a dynamic range word (dynrng), the frames that send a heavy compression\n"
    " word (compr), the range of their gains, and the dialogue level's range.\n\n"
    " Example :\n\n"
    " -I source.ac3 -SHOWINFO",
    /* 21 */
    " -SILENCE <tenths of a second>\n\n"
    " Appends silence to the end of the converted output, in tenths of a\n"
    " second.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -SILENCE 20   (two seconds)",
    /* 22 */
    " -DEBUG\n\n"
    " Prints the command as the engine understood it (its string command)\n"
    " before running it.\n\n"
    " Example :\n\n"
    " -I source.ac3 -O outfile.wav -DEBUG",
    /* 23 */
    " --string \"<string command>\"\n\n"
    " Runs one string command, the form batch-file lines use: keys as on the\n"
    " command line, every argument in vertical bars. No wildcards.\n\n"
    " Example :\n\n"
    " corvex --string \"-i |film.ac3| -o |film.wav| -enc |Wavry|\"",
    /* 24 */
    " -TRACK <number> | -TRACK lang:<language tag>\n\n"
    " Chooses the audio track of a file that holds several (MKV, MP4, MOV, TS,\n"
    " M2TS, VOB): by its number, 0 the first, as -SHOWINFO lists the tracks, or\n"
    " the first track with a language tag (eng, ger, fre, ...). Without it the\n"
    " first track is used (in a VOB the first AC-3 stream, or the one\n"
    " -DECPARAM v:N names). It is the decoder parameter t: of Aurin and is\n"
    " written to batch files as part of -DECPARAM.\n\n"
    " Example :\n\n"
    " -I film.mkv -SHOWINFO\n"
    " -I film.mkv -O film.wav -TRACK 1\n"
    " -I film.mkv -O film.mp3 -TRACK lang:eng",
    /* 25 */
    " -LOUDNESS <target LUFS>[,<true-peak ceiling dBTP>]\n\n"
    " Sets the master gain so that the converted mix reaches the target\n"
    " integrated loudness (EBU R128, -70 to 0 LUFS), never so high that its\n"
    " true peak exceeds the ceiling (-20 to 0 dBTP, default -1). The mix is\n"
    " measured in a first pass through the decoder with its -DECPARAM; the\n"
    " loudness the output reached is reported at the end.\n\n"
    " Example :\n\n"
    " -I film.ac3 -O film.flac -LOUDNESS -16\n"
    " -I film.ac3 -O film.wav -LOUDNESS -23,-2",
};

}  // namespace

// Returns null for the -1 that key rows use for no topic, and for any number past the last text.
// Callers must check before printing; topics 0 to 25 return the texts above.
const char *HelpText(int topic) {
  if (topic < 0 || topic >= static_cast<int>(sizeof(kHelpTexts) / sizeof(kHelpTexts[0]))) return nullptr;
  return kHelpTexts[topic];
}

}  // namespace fx::engine
