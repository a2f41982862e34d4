// Chunk ids of the application data and of a frame's sub-chunks.
#pragma once

#include <cstdint>

namespace velm::appwriter::chunk {

// Application chunks.
constexpr uint16_t kHeader = 0x2223;
constexpr uint16_t kName = 0x2224;
constexpr uint16_t kAuthor = 0x2225;  // skipped by the player
constexpr uint16_t kMenu = 0x2226;
constexpr uint16_t kExtensionsOld = 0x2228;
constexpr uint16_t kFrameHandles = 0x222B;
constexpr uint16_t kPosition = 0x222C;  // not read: the shell keeps where its body lies
constexpr uint16_t kEditorPath = 0x222E;
constexpr uint16_t kBuildPath = 0x222F;
constexpr uint16_t kText2230 = 0x2230;
constexpr uint16_t kGlobalValues = 0x2232;
constexpr uint16_t kGlobalStrings = 0x2233;
constexpr uint16_t kExtensions = 0x2234;
constexpr uint16_t kIcon = 0x2235;
constexpr uint16_t kEmbeddedFiles = 0x2238;
constexpr uint16_t kMenuImages = 0x2239;
constexpr uint16_t kCopyright = 0x223A;  // read and freed, not otherwise used
constexpr uint16_t kKeyText = 0x223B;
constexpr uint16_t kMovementPlugins = 0x223E;
constexpr uint16_t kDataCheck = 0x2242;
constexpr uint16_t kEffectBank = 0x2243;
constexpr uint16_t kExtendedOptions = 0x2245;
constexpr uint16_t kCodePage = 0x2246;
constexpr uint16_t kTextEncodings = 0x224D;
constexpr uint16_t kLocale = 0x2251;
constexpr uint16_t kDefinitionHeaders = 0x2253;
constexpr uint16_t kDefinitionNames = 0x2254;
constexpr uint16_t kDefinitionEffects = 0x2255;
constexpr uint16_t kDefinitionData = 0x2256;
constexpr uint16_t kDefinitionOffsets = 0x2257;
constexpr uint16_t kDisplayShaders = 0x2258;
constexpr uint16_t kDisplayShaderData = 0x2259;
constexpr uint16_t kFrame = 0x3333;
constexpr uint16_t kBankOffsets = 0x5555;  // + bank (0 images, 1 fonts, 2 sounds, 3 musics)
constexpr uint16_t kBankData = 0x6666;     // + bank
constexpr uint16_t kEnd = 0x7F7F;

// Sub-chunks of a frame (kFrame), which end with kEnd too.
constexpr uint16_t kFrameHeader = 0x3334;
constexpr uint16_t kFrameName = 0x3335;
constexpr uint16_t kFramePassword = 0x3336;
constexpr uint16_t kFramePalette = 0x3337;
constexpr uint16_t kFramePlacements = 0x3338;
constexpr uint16_t kFrameFadeIn = 0x333B;
constexpr uint16_t kFrameFadeOut = 0x333C;
constexpr uint16_t kFrameEvents = 0x333D;
constexpr uint16_t kFrameLayers = 0x3341;
constexpr uint16_t kFrameVirtualRect = 0x3342;
constexpr uint16_t kFrameText3343 = 0x3343;
constexpr uint16_t kFrameRandomSeed = 0x3344;
constexpr uint16_t kFrameLayerEffects = 0x3345;
constexpr uint16_t kFrameTimerFactor = 0x3347;
constexpr uint16_t kFrameEffect = 0x3349;
constexpr uint16_t kFrameWord334C = 0x334C;

}  // namespace velm::appwriter::chunk
