// Copying between the logical-font layouts (LOGFONTW, LOGFONTA and the 16-bit
// LOGFONT of old application data): every field but the face name, which the
// callers convert. Numbers convert by assignment: 16-bit values sign-extend,
// 32-bit values keep their low 16 bits.
#pragma once

template <typename From, typename To>
void CopyFontMetrics(const From* in, To* out) {
  out->lfHeight = static_cast<decltype(out->lfHeight)>(in->lfHeight);
  out->lfWidth = static_cast<decltype(out->lfWidth)>(in->lfWidth);
  out->lfEscapement = static_cast<decltype(out->lfEscapement)>(in->lfEscapement);
  out->lfOrientation = static_cast<decltype(out->lfOrientation)>(in->lfOrientation);
  out->lfWeight = static_cast<decltype(out->lfWeight)>(in->lfWeight);
  out->lfItalic = in->lfItalic;
  out->lfUnderline = in->lfUnderline;
  out->lfStrikeOut = in->lfStrikeOut;
  out->lfCharSet = in->lfCharSet;
  out->lfOutPrecision = in->lfOutPrecision;
  out->lfClipPrecision = in->lfClipPrecision;
  out->lfQuality = in->lfQuality;
  out->lfPitchAndFamily = in->lfPitchAndFamily;
}
