// The memo screen (MemoScreen.cpp; its kernels in Ssse3Kernels.cpp and
// Avx2Kernels.cpp, the 16-byte cover form in ByteScreen.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/ContentRules.h"
#include "check/scan/ByteScreen.h"

// The text rule's screen over a memo text's stored bytes: the first byte that
// fails. Where the failing bytes are at most eight patterns of low nibbles
// over the rows of high nibbles, two nibble lookups tell each byte exactly
// (32 bytes at a time with AVX2, 16 with SSSE3), so a flagged byte is the
// fault; otherwise a text screen flags pieces that are looked at byte by
// byte (32 bytes at a time with AVX2, else 16), and without SSE2 every byte
// is looked at. RecordScreen::AllowWide and AllowClasses choose the forms
// for tests as they do for the record screen.
class MemoScreen {
public:
    // pass: the bytes the text passes with; cover: a screen that flags every
    // byte that fails, or null for none (a cover that misses a failing byte
    // is not taken either).
    void Build(const std::array<bool, 256>& pass, const screen::TextScreen* cover);

    // The index of the first of the n bytes at p that fails; n for none.
    // Reads no byte outside them.
    std::size_t FirstFailing(const std::uint8_t* p, std::size_t n) const;

    enum class Form { Classes32, Classes16, Cover32, Cover16, Bytes };
    Form FormInUse() const;

private:
    std::array<bool, 256> pass_{}, fails_{};
    std::array<std::uint8_t, 16> low_{}, high_{};  // class bits by low and by high nibble
    bool classes_ = false;
    screen::TextScreen cover_;  // flags every byte until built
};

// FirstTextFault through a memo screen made once from the text rule's own
// pass table, and the rule on a text in Windows 1251 as RunRule gives it with
// the text rule so screened: the same results, found a vector at a time.
// MemoScreenForms holds the screen to the pass table ("as is"),
// ScreenedRuleAsTheRules both to the plain rules.
std::size_t ScreenedTextFault(const unsigned char* p, std::size_t n);
std::uint32_t ScreenedRule(FieldRule rule, std::string_view text, std::uint8_t dec);
