// Ink effects as they cross the library's interface: the effect word of a
// drawing call (Blit, Stretch, the text and shape operations) carries an effect
// code in its low 12 bits; kEffectAlphaCoefficient says that the top byte of
// the effect parameter is an alpha coefficient. The player and the library
// share the codes.
#pragma once

// Effect codes.
enum InkEffect : int {
  INK_NONE = 0,
  INK_BLEND = 1,
  INK_INVERT = 2,
  INK_XOR = 3,
  INK_AND = 4,
  INK_OR = 5,
  INK_BLEND_COLOR = 6,
  INK_NOP = 7,
  INK_AND_NOT = 8,
  INK_ADD = 9,
  INK_MONO = 10,
  INK_SUB = 11,
  INK_BLEND_KEYED = 12,
  INK_SHADER = 13,  // turned into a blend or a plain blit before the pixel engine
};

// The parts of an effect word.
enum : int { kEffectCodeMask = 0xFFF, kEffectAlphaCoefficient = 0x1000 };
