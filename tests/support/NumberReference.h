// The number rule's independent reference, shared by the rule's own test and
// the page bridge's fuzz target.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace numberref {

// The reference. A finite double is m * 2^q with integers m and q, so its decimal
// expansion is finite and can be computed exactly with integer arithmetic alone:
// m * 2^q for q >= 0, and m * 5^-q scaled by 10^q for q < 0. The big number is
// kept in base 10^9 limbs, so its decimal digits are read off directly. Rounding
// that exact digit string to 15 digits (half away from zero) and laying it out by
// the rule's exponent test gives the text the rule asks for, without the
// floating-point conversion the implementation uses.
class BigDecimal {
public:
    explicit BigDecimal(std::uint64_t value) {
        while (value) {
            limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
            value /= kBase;
        }
    }
    void Multiply(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
            limb = static_cast<std::uint32_t>(product % kBase);
            carry = product / kBase;
        }
        while (carry) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    std::string Digits() const {
        std::string text = std::to_string(limbs_.back());
        for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
            const std::string part = std::to_string(*it);
            text += std::string(9 - part.size(), '0') + part;
        }
        return text;
    }

private:
    static constexpr std::uint64_t kBase = 1000000000;
    std::vector<std::uint32_t> limbs_;  // least significant first
};

// The rule's text for `value`, with a full stop as the decimal separator.
inline std::wstring Reference(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((1ull << 52) - 1);
    if (biased == 0x7FF) return std::wstring(negative ? L"-" : L"") + (m ? L"NAN" : L"INF");
    if (biased == 0 && m == 0) return L"0";
    int q = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) m |= 1ull << 52;

    BigDecimal n(m);
    int pointShift = 0;  // value = n * 10^-pointShift
    // In steps of 2^29 and 5^13, the largest powers whose products with a limb fit 64 bits.
    for (; q >= 29; q -= 29) n.Multiply(1u << 29);
    if (q > 0) n.Multiply(1u << q);
    for (; q <= -13; q += 13, pointShift += 13) n.Multiply(1220703125u);
    for (; q < 0; ++q, ++pointShift) n.Multiply(5);
    std::string digits = n.Digits();
    int e = static_cast<int>(digits.size()) - pointShift;  // value = 0.digits * 10^e

    if (digits.size() > 15) {
        const bool up = digits[15] >= '5';
        digits.resize(15);
        if (up) {
            // Add one in the last place, as decimal arithmetic on the string.
            std::size_t i = 15;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits = "1" + digits;
                ++e;
            } else {
                ++digits[i - 1];
            }
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string text = negative ? "-" : "";
    const int k = static_cast<int>(digits.size());
    if (e > 15 || e < -3) {
        text += digits[0];
        if (k > 1) text += "." + digits.substr(1);
        text += "E" + std::to_string(e - 1);
    } else if (e <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
    } else {
        std::string whole = digits + std::string(e > k ? static_cast<std::size_t>(e - k) : 0, '0');
        text += whole.substr(0, static_cast<std::size_t>(e));
        if (k > e) text += "." + digits.substr(static_cast<std::size_t>(e));
    }
    return std::wstring(text.begin(), text.end());
}

}  // namespace numberref
