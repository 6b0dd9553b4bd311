// The memo screen's plan and the choice of its form (its kernels: the class
// forms in Ssse3Kernels.cpp and Avx2Kernels.cpp, the 32-byte cover blocks in
// Avx2Kernels.cpp, the 16-byte cover pieces in ByteScreen.h). Every form
// accelerates the text rule's pass table of the table's code page mode, and
// MemoScreenForms holds each to the plain loop over that table.
#include "check/scan/MemoScreen.h"

#include <algorithm>

#include "check/scan/ClassKernels.h"
#include "check/scan/Isa.h"
#include "check/scan/RecordScreen.h"

using isa::HasAvx2;
using isa::HasSsse3;

void MemoScreen::Build(const std::array<bool, 256>& pass, const screen::TextScreen* cover) {
    pass_ = pass;
    for (unsigned b = 0; b < 256; ++b) fails_[b] = !pass[b];
    cover_ = screen::kFlagEveryByte;
    if (cover) {
        bool covers = true;
        for (unsigned b = 0; b < 256; ++b) covers = covers && (pass[b] || screen::Flags(*cover, static_cast<std::uint8_t>(b)));
        if (covers) cover_ = *cover;
    }
    low_ = high_ = {};
    classes_ = scan::RowClasses([&](unsigned b) { return !pass[b]; }, low_, high_);
}

MemoScreen::Form MemoScreen::FormInUse() const {
    const bool wide = RecordScreen::WideAllowed() && HasAvx2();
    if (classes_ && wide) return Form::Classes32;
    if (classes_ && RecordScreen::ClassesAllowed() && HasSsse3()) return Form::Classes16;
    if (wide) return Form::Cover32;
    return DBFCHECK_SSE2 ? Form::Cover16 : Form::Bytes;
}

std::size_t MemoScreen::FirstFailing(const std::uint8_t* p, std::size_t n) const {
    switch (FormInUse()) {
#if DBFCHECK_AVX2
        case Form::Classes32: return avx2::FirstInClasses(p, n, low_, high_, fails_);  // the usual form
        case Form::Cover32: {
            constexpr std::size_t kBlock = 64;
            std::size_t i = 0;
            while (i < n) {
                i += avx2::FirstFlaggedBlock(p + i, n - i, cover_);
                const std::size_t block = std::min<std::size_t>(n - i, kBlock);
                const std::size_t k = screen::FirstFailing(p + i, block, pass_, cover_);
                if (k < block) return i + k;
                i += block;
            }
            return n;
        }
#endif
#if DBFCHECK_SSSE3
        case Form::Classes16: return ssse3::FirstInClasses(p, n, low_, high_, fails_);
#endif
        default: return screen::FirstFailing(p, n, pass_, cover_);
    }
}

std::size_t ScreenedTextFault(const unsigned char* p, std::size_t n) {
    static const MemoScreen kScreen = [] {
        std::array<bool, 256> pass{};
        for (unsigned b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            pass[b] = CheckText(std::string_view(&c, 1)) == 0;
        }
        screen::TextScreen cover;
        MemoScreen s;
        s.Build(pass, screen::CoverFailing(pass, cover) ? &cover : nullptr);
        return s;
    }();
    return kScreen.FirstFailing(p, n);
}

std::uint32_t ScreenedRule(FieldRule rule, std::string_view text, std::uint8_t dec) {
    if (rule != FieldRule::Text) return RunRule(rule, text, dec);
    const std::size_t i = ScreenedTextFault(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return i < text.size() ? PositionOf(i) : 0;
}
