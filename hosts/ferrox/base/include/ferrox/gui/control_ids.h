// The ids the GUI's windows and controls are known by. A control carries
// its id as its object name (SetControlId), so tests, screenshots and probes
// find it by that name; ids repeat across windows, never within one.
#pragma once

#include <QObject>
#include <QString>

namespace fx::gui {

// The object name of the control with id `id`.
inline QString ControlName(int id) { return QString::number(id); }

// Gives `object` its id as its object name.
inline void SetControlId(QObject* object, int id) { object->setObjectName(ControlName(id)); }

// Windows and pages.
inline constexpr int kIdMainMenu = 102;
inline constexpr int kIdConvert = 129;
inline constexpr int kIdMixerPage = 130;
inline constexpr int kIdOverviewPage = 131;
inline constexpr int kIdDecoderPage = 132;
inline constexpr int kIdEncoderPage = 133;
inline constexpr int kIdTagPage = 134;
inline constexpr int kIdPreview = 135;
inline constexpr int kIdCreateSourcesPage = 136;
inline constexpr int kIdCreatePreprocessPage = 137;
inline constexpr int kIdAnalysis = 141;
inline constexpr int kIdProgress = 211;
inline constexpr int kIdAbout = 212;
inline constexpr int kIdDemux = 214;
inline constexpr int kIdCreate = 215;
inline constexpr int kIdUpdate = 240;

// Main menu (102).
inline constexpr int kIdMenuExit = 1;
inline constexpr int kIdMenuCreate = 1020;
inline constexpr int kIdMenuDemux = 1021;
inline constexpr int kIdMenuConvert = 1022;
inline constexpr int kIdMenuSettings = 1023;
inline constexpr int kIdMenuLanguage = 1211;
inline constexpr int kIdMenuAbout = 1212;
inline constexpr int kIdMenuLanguageLabel = 1213;

// About (212).
inline constexpr int kIdAboutOk = 1;
inline constexpr int kIdAboutBand = 138;
inline constexpr int kIdAboutVersion = 1101;
inline constexpr int kIdAboutEngineVersion = 1102;
inline constexpr int kIdAboutProduct = 1219;

// Internet update settings (240).
inline constexpr int kIdUpdateOk = 1;
inline constexpr int kIdUpdateCancel = 2;
inline constexpr int kIdUpdateAuthentication = 1033;
inline constexpr int kIdUpdateAuto = 1034;
inline constexpr int kIdUpdateServer = 1035;
inline constexpr int kIdUpdatePort = 1036;
inline constexpr int kIdUpdateUser = 1037;
inline constexpr int kIdUpdatePass = 1038;
inline constexpr int kIdUpdateDirect = 1154;
inline constexpr int kIdUpdateUseProxy = 1155;
inline constexpr int kIdUpdateProxyGroup = 1156;
inline constexpr int kIdUpdateServerLabel = 1157;
inline constexpr int kIdUpdatePortLabel = 1158;
inline constexpr int kIdUpdateUserLabel = 1159;
inline constexpr int kIdUpdatePassLabel = 1160;

// Progress dialog and log (211).
inline constexpr int kIdProgressLogButton = 1033;
inline constexpr int kIdProgressLog = 1036;
inline constexpr int kIdProgressButton = 1069;  // Abort, then Close
inline constexpr int kIdProgressLogFrame = 1115;
inline constexpr int kIdProgressPercent = 1116;
inline constexpr int kIdProgressTimes = 1125;  // elapsed, speed, time left

// Decode/Convert dialog (129).
inline constexpr int kIdConvertSource = 1001;
inline constexpr int kIdConvertChooseSource = 1002;
inline constexpr int kIdConvertSourceTabs = 1004;
inline constexpr int kIdConvertOutput = 1005;
inline constexpr int kIdConvertChooseOutput = 1006;
inline constexpr int kIdConvertOutputTabs = 1009;
inline constexpr int kIdConvertExit = 1150;
inline constexpr int kIdConvertPreview = 1203;
inline constexpr int kIdConvertStart = 1205;
inline constexpr int kIdConvertTrack = 1301;  // the track drop-down (its box: "1301Box")

// Overview page (131).
inline constexpr int kIdOverviewDuration = 1038;
inline constexpr int kIdOverviewSampleRate = 1039;
inline constexpr int kIdOverviewBitRate = 1040;
inline constexpr int kIdOverviewChannels = 1041;
inline constexpr int kIdOverviewFrames = 1073;
inline constexpr int kIdOverviewAnalyze = 1074;
inline constexpr int kIdOverviewReport = 1211;
inline constexpr int kIdOverviewDynamicRange = 1306;  // the gain words the stream sends
inline constexpr int kIdOverviewDialogue = 1307;      // its dialogue level
inline constexpr int kIdOverviewLoudness = 1308;      // the analysis's loudness, beside the meters

// Decoder page (132): the coefficients of the left and right output for the
// source channels Left, Center, Right, Left S., Right S., LFE; the delays
// Front, Surround, LFE; the silences at start and after end.
inline constexpr int kIdDecoderLeft[6] = {1078, 1081, 1083, 1085, 1087, 1089};
inline constexpr int kIdDecoderRight[6] = {1091, 1093, 1095, 1097, 1099, 1101};
inline constexpr int kIdDecoderDelays[3] = {1104, 1106, 1108};
inline constexpr int kIdDecoderSilences[2] = {1110, 1112};

// The "Dynamic range" group of the Decoder page (132) and the preview (135):
// the group, the mode list, Custom's cut and boost sliders, the dialogue
// target's check box and its level.
inline constexpr int kIdDrcBox = 1300;
inline constexpr int kIdDrcMode = 1301;
inline constexpr int kIdDrcCut = 1302;
inline constexpr int kIdDrcBoost = 1303;
inline constexpr int kIdDrcDialogue = 1304;
inline constexpr int kIdDrcTarget = 1305;

// Mixer settings page (130); its gain sliders are the gain group's below.
inline constexpr int kIdMixerProfile = 1007;
inline constexpr int kIdMixerSave = 1008;
inline constexpr int kIdMixerDelete = 1009;
inline constexpr int kIdMixerPreventDistortion = 1012;
inline constexpr int kIdMixerVoiceNormalise = 1013;
inline constexpr int kIdMixerGain = 1015;
inline constexpr int kIdMixerAutoCorrection = 1028;
inline constexpr int kIdMixerNormaliseMaster = 1029;
inline constexpr int kIdMixerLoudness = 1309;        // "Normalize loudness to": -LOUDNESS
inline constexpr int kIdMixerLoudnessTarget = 1310;  // its target, LUFS

// The gain group of the control kit: slider, edit and caption of Master,
// Voice, Surround and LFE, and the scale captions "20 dB", "0 dB", "-20 dB".
inline constexpr int kIdGainSlider[4] = {1016, 1019, 1025, 1022};
inline constexpr int kIdGainEdit[4] = {1017, 1021, 1027, 1024};
inline constexpr int kIdGainCaption[4] = {1018, 1020, 1026, 1023};
inline constexpr int kIdGainScale[3] = {1215, 1216, 1217};

// Encoder page (133): the encoder list, the module panel's four lists and
// the labels of the last three (the first label has no id of its own: its
// object name is kEncoderFirstLabelName), Advanced and the description.
inline constexpr int kIdEncoderList = 1116;
inline constexpr int kIdEncoderPanelLists[4] = {1117, 1119, 1121, 1123};
inline constexpr int kIdEncoderPanelLabels[3] = {1118, 1120, 1122};
inline constexpr const char* kEncoderFirstLabelName = "label1117";
inline constexpr int kIdEncoderAdvanced = 1124;
inline constexpr int kIdEncoderDescription = 1126;

// ID tag page (134).
inline constexpr int kIdTagEnable = 1128;
inline constexpr int kIdTagTrack = 1129;
inline constexpr int kIdTagTitle = 1130;
inline constexpr int kIdTagArtist = 1131;
inline constexpr int kIdTagAlbum = 1132;
inline constexpr int kIdTagComment = 1133;
inline constexpr int kIdTagGenre = 1134;
inline constexpr int kIdTagV1 = 1135;
inline constexpr int kIdTagYear = 1136;
inline constexpr int kIdTagV2 = 1137;
inline constexpr int kIdTagNote = 1146;

// Analysis progress (141).
inline constexpr int kIdAnalysisAbort = 2;
inline constexpr int kIdAnalysisBar = 1221;

// Preview player (135).
inline constexpr int kIdPreviewSeek = 1149;
inline constexpr int kIdPreviewClose = 1150;
inline constexpr int kIdPreviewCopyGains = 1151;
inline constexpr int kIdPreviewPlay = 1224;
inline constexpr int kIdPreviewStop = 1225;

// The channel-choosing file dialog of the control kit.
inline constexpr int kIdFileChannelLabel = 1235;
inline constexpr int kIdFileChannelBox = 1236;

// Demux (214): the channel boxes in the order Left front, Center, Right
// front, Left surround, Right surround, LFE.
inline constexpr int kIdDemuxPrefix = 1008;
inline constexpr int kIdDemuxExit = 1150;
inline constexpr int kIdDemuxFiles = 1163;
inline constexpr int kIdDemuxChannels = 1164;
inline constexpr int kIdDemuxInfo = 1165;
inline constexpr int kIdDemuxChannelBoxes[6] = {1166, 1167, 1168, 1169, 1170, 1171};
inline constexpr int kIdDemuxSource = 1173;
inline constexpr int kIdDemuxChooseSource = 1174;
inline constexpr int kIdDemuxFolder = 1176;
inline constexpr int kIdDemuxChooseFolder = 1177;
inline constexpr int kIdDemuxSpaceCaption = 1180;
inline constexpr int kIdDemuxDuration = 1181;
inline constexpr int kIdDemuxFrequency = 1182;
inline constexpr int kIdDemuxSpace = 1183;
inline constexpr int kIdDemuxFormat = 1184;
inline constexpr int kIdDemuxSampleName = 1187;
inline constexpr int kIdDemuxStart = 1205;
inline constexpr int kIdDemuxTrack = 1302;  // the track drop-down (its box: "1302Box")

// Create AC-3 (215).
inline constexpr int kIdCreateSources = 1030;
inline constexpr int kIdCreateTabs = 1031;
inline constexpr int kIdCreateSpaceCaption = 1032;
inline constexpr int kIdCreateNote = 1034;
inline constexpr int kIdCreateDestination = 1035;
inline constexpr int kIdCreateSpace = 1040;
inline constexpr int kIdCreateExit = 1150;
inline constexpr int kIdCreateMode = 1186;
inline constexpr int kIdCreateBitRate = 1187;
inline constexpr int kIdCreateSampleRate = 1189;
inline constexpr int kIdCreateOutput = 1193;
inline constexpr int kIdCreateChooseOutput = 1194;
inline constexpr int kIdCreateDuration = 1196;
inline constexpr int kIdCreateStart = 1205;

// Create AC-3 "Source files" page (136): the source type, and label, path
// and "..." of each channel in the order Left, Center, Right, Left surround,
// Right surround, LFE (the LFE's label is its check box).
inline constexpr int kIdSourcesType = 1211;
inline constexpr int kIdSourceLabels[6] = {1013, 1016, 1019, 1022, 1025, 1218};
inline constexpr int kIdSourcePaths[6] = {1011, 1014, 1017, 1020, 1023, 1026};
inline constexpr int kIdSourceBrowse[6] = {1012, 1015, 1018, 1021, 1024, 1027};

// Create AC-3 "Preprocess" page (137).
inline constexpr int kIdPreprocessGain = 1014;
inline constexpr int kIdPreprocessPreamp = 1015;
inline constexpr int kIdPreprocessDelays = 1103;
inline constexpr int kIdPreprocessFrontDelay = 1104;
inline constexpr int kIdPreprocessSurroundDelay = 1106;
inline constexpr int kIdPreprocessLfeDelay = 1108;
inline constexpr int kIdPreprocessSilence = 1109;
inline constexpr int kIdPreprocessAtStart = 1110;
inline constexpr int kIdPreprocessAfterEnd = 1112;
inline constexpr int kIdPreprocessMasterBoost = 1113;  // the "+3 dB" note (added)

}  // namespace fx::gui
