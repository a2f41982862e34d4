// The font bank: sharing identical fonts, the checksum over the ANSI form,
// the face-name substitution map and the fonts made with it, and the LOGFONT
// conversions.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "bank/bank_fixture.h"

namespace {

using velmtest::BankTest;

// The struct starts zeroed and at most 31 characters are copied, so the face name ends in a zero
// even when the given one is longer.
FontInfoW Font(const wchar_t* face, int height = -12) {
  FontInfoW info = {};
  info.font.lfHeight = height;
  info.font.lfWeight = 700;
  info.font.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(info.font.lfFaceName, face, LF_FACESIZE - 1);
  return info;
}

TEST_F(BankTest, IdenticalFontsShareAHandleOnlyWhenAsked) {
  const FontInfoW arial = Font(L"Arial");
  // The count of this handle runs through the whole test: 1 here, 2 after the shared add below, 3
  // after AddFontRef and 2 again after ReleaseFont.
  const uint32_t a = AddFontW(context, kFontShare, &arial, 0, 0);
  EXPECT_EQ(AddFontW(context, kFontShare, &arial, 0, 0), a);
  // Without kFontShare an identical font gets a handle of its own and leaves the count of the
  // first one alone.
  EXPECT_NE(AddFontW(context, 0, &arial, 0, 0), a);
  FontInfoW info;
  ASSERT_EQ(GetFontInfoW(context, a, &info, 0), 1);
  EXPECT_EQ(info.refCount, 2u);
  EXPECT_EQ(info.dataSize, 0u);
  EXPECT_EQ(std::wcscmp(info.font.lfFaceName, L"Arial"), 0);
  EXPECT_EQ(info.checksum, GetBankItem(context, BANK_FONTS, a)->checksum);
  // The checksum is kept in a wide field, but its value has to fit in 16 bits.
  EXPECT_LE(info.checksum, 0xFFFFu);
  FontInfoA ansi;
  ASSERT_EQ(GetFontInfoA(context, a, &ansi, 0), 1);
  EXPECT_STREQ(ansi.font.lfFaceName, "Arial");
  EXPECT_EQ(ansi.font.lfWeight, 700);
  EXPECT_EQ(AddFontRef(context, a), 3);
  EXPECT_EQ(ReleaseFont(context, a), 2);
  // No font has handle 77. The struct still holds the count 2 from the call above, so reading 0
  // afterwards shows that a failed query clears it.
  EXPECT_EQ(GetFontInfoW(context, 77, &info, 0), 0);
  EXPECT_EQ(info.refCount, 0u) << "zeroed first";
  EXPECT_EQ(AddFontW(nullptr, 0, &arial, 0, 0), 0u);
  // The ANSI form gives the same font.
  FontInfoA fromAnsi = {};
  // Only the LOGFONT part is copied. The count and checksum stay 0 in the request, and the stored
  // font must be found all the same.
  fromAnsi.font = ansi.font;
  EXPECT_EQ(AddFontA(context, kFontShare, &fromAnsi, 0, 0), a);
}

TEST_F(BankTest, FacesThatDifferOnlyOutsideTheAnsiPageStayApart) {
  // Both faces become "?" in the ANSI form, so the checksums agree; the bytes
  // of the wide faces still differ.
  const FontInfoW first = Font(L"\x4E00"), second = Font(L"\x4E01");
  // Both adds ask for sharing, so the second one does look for a match and has to reject the first
  // font.
  const uint32_t a = AddFontW(context, kFontShare, &first, 0, 0);
  const uint32_t b = AddFontW(context, kFontShare, &second, 0, 0);
  EXPECT_NE(a, b);
  // Equal checksums show that the two handles were kept apart by more than the checksum. A lookup
  // that stopped there would give the second face the first one's font.
  EXPECT_EQ(GetBankItem(context, BANK_FONTS, a)->checksum, GetBankItem(context, BANK_FONTS, b)->checksum);
}

TEST_F(BankTest, SubstitutesAreCaseSensitiveAndRemovedByAnEmptyOne) {
  SetFaceNameSubstituteW(context, L"Arial", L"Tahoma");
  wchar_t out[LF_FACESIZE];
  EXPECT_EQ(FindFaceNameSubstituteW(context, L"Arial", out, LF_FACESIZE), 1);
  EXPECT_STREQ(out, L"Tahoma");
  // The lookup compares case, so this name has no entry. The result is 0, yet the buffer is still
  // filled and a caller can use it without testing the result.
  EXPECT_EQ(FindFaceNameSubstituteW(context, L"arial", out, LF_FACESIZE), 0);
  EXPECT_STREQ(out, L"arial") << "no entry: the name itself";
  wchar_t name[LF_FACESIZE] = L"Courier";
  // Name and output are the same buffer here, so a lookup without an entry must leave the text
  // whole.
  EXPECT_EQ(FindFaceNameSubstituteW(context, name, name, LF_FACESIZE), 0);
  EXPECT_STREQ(name, L"Courier");
  char ansi[8];
  EXPECT_EQ(FindFaceNameSubstituteA(context, "Arial", ansi, sizeof(ansi)), 1);
  EXPECT_STREQ(ansi, "Tahoma");
  // A second substitute for the same face replaces the first one, and an entry set through the
  // ANSI call is seen by the wide lookup.
  SetFaceNameSubstituteA(context, "Arial", "Verdana");
  EXPECT_EQ(FindFaceNameSubstituteW(context, L"Arial", out, LF_FACESIZE), 1);
  EXPECT_STREQ(out, L"Verdana");
  SetFaceNameSubstituteW(context, L"Arial", L"");
  // A null buffer of size 0 is allowed when only the result matters.
  EXPECT_EQ(FindFaceNameSubstituteW(context, L"Arial", nullptr, 0), 0);
  // The entry is already gone, so removing it again with a null substitute must do nothing. The
  // count of 0 below also shows that replacing Tahoma by Verdana added no second entry.
  SetFaceNameSubstituteW(context, L"Arial", nullptr);
  EXPECT_EQ(context->faceNameCount, 0);
  EXPECT_EQ(FindFaceNameSubstituteW(nullptr, L"Arial", nullptr, 0), 0);
}

TEST_F(BankTest, CreatedFontsTakeTheSubstituteCutToATerminatedFaceName) {
  // A face name has room for 31 characters and a terminator, so the 26 capitals and the first five
  // small letters, up to "e", are what should remain.
  const wchar_t* longFace = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
  SetFaceNameSubstituteW(context, L"Arial", longFace);
  SetFaceNameSubstituteW(context, L"Times", L"Courier New");
  const FontInfoW arial = Font(L"Arial"), times = Font(L"Times", -20);
  const uint32_t a = AddFontW(context, 0, &arial, 0, 0);
  const uint32_t t = AddFontW(context, 0, &times, 0, 0);
  struct {
    HFONT font;
    const wchar_t* face;
  } cases[] = {
      {CreateBankFont(context, a), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
      {CreateBankFont(context, t), L"Courier New"},
      {CreateSubstitutedFontW(context, &arial.font), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.font, nullptr);
    LOGFONTW made;
    // For a font, GetObjectW returns the number of bytes it stored, so the full struct size shows
    // that every field of the uninitialised struct was filled.
    ASSERT_EQ(GetObjectW(c.font, sizeof(made), &made), static_cast<int>(sizeof(made)));
    EXPECT_EQ(made.lfFaceName[LF_FACESIZE - 1], 0);
    EXPECT_STREQ(made.lfFaceName, c.face);
    // Each call creates a new GDI font that belongs to the caller.
    DeleteObject(c.font);
  }
  LOGFONTA ansi = {};
  ansi.lfHeight = -9;
  std::strcpy(ansi.lfFaceName, "Times");
  // The substitute for Times was set through the wide call and must also apply to a font described
  // in ANSI.
  HFONT font = CreateSubstitutedFontA(context, &ansi);
  LOGFONTA madeA;
  ASSERT_EQ(GetObjectA(font, sizeof(madeA), &madeA), static_cast<int>(sizeof(madeA)));
  EXPECT_STREQ(madeA.lfFaceName, "Courier New");
  DeleteObject(font);
  FontInfoW stored;
  // The substitute is applied only to the font being created, so later changes to the map can
  // still take effect on the stored one.
  GetFontInfoW(context, a, &stored, 0);
  EXPECT_STREQ(stored.font.lfFaceName, L"Arial") << "the stored font keeps its face";
  EXPECT_EQ(CreateBankFont(context, 0), nullptr);
}

TEST(LogFont16, ConversionsKeepLowBitsAndSignExtend) {
  LOGFONTW wide = {};
  // Only the low 16 bits fit the old struct: 70000 - 65536 = 4464.
  wide.lfHeight = 70000;
  wide.lfWidth = -3;
  wide.lfItalic = 1;
  wide.lfPitchAndFamily = 0x22;
  std::wcscpy(wide.lfFaceName, L"Arial");
  LOGFONT16 old;
  // The filler makes any byte the conversion leaves unwritten visible. The last byte of the face
  // name, far behind "Arial", is checked for this below.
  std::memset(&old, 0xCC, sizeof(old));
  ConvertLogFontWTo16(&old, &wide);
  EXPECT_EQ(old.lfHeight, 4464);
  EXPECT_EQ(old.lfWidth, -3);
  EXPECT_EQ(old.lfItalic, 1);
  EXPECT_EQ(old.lfPitchAndFamily, 0x22);
  EXPECT_STREQ(old.lfFaceName, "Arial");
  EXPECT_EQ(old.lfFaceName[31], 0);
  // As 16 bits, -12 is 0xFFF4. Widening it without the sign would give 65524.
  old.lfHeight = -12;
  LOGFONTW back;
  ConvertLogFont16ToW(&back, &old);
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_STREQ(back.lfFaceName, L"Arial");
  LOGFONTA ansi;
  ConvertLogFont16ToA(&ansi, &old);
  EXPECT_EQ(ansi.lfWidth, -3);
  EXPECT_STREQ(ansi.lfFaceName, "Arial");
  ansi.lfWeight = 0x12345;
  LOGFONT16 again;
  ConvertLogFontATo16(&again, &ansi);
  EXPECT_EQ(again.lfWeight, 0x2345);
  // The 40 bytes are the eight one-byte fields from lfItalic on and the 32 bytes of the face name.
  // The numbers before them are left out because the weight was changed on purpose.
  EXPECT_EQ(std::memcmp(&again.lfItalic, &old.lfItalic, 40), 0);
  HFONT font = CreateFontFromInfoA(&old);
  EXPECT_NE(font, nullptr);
  DeleteObject(font);
}

}  // namespace
