// Named character references: the ones pages use in practice. A name not in
// this table stays as written, which is what the standard does for unknown names.
#include "engine/html/Tokenizer.h"

namespace pellium::html {

namespace {

// One row of the lookup table below: a reference name, the single code point it decodes to, and
// whether the name may end without a semicolon.
struct Entity {
    const wchar_t* name;   // without '&' and ';'
    char32_t codePoint;
    bool legacy;           // also recognised without the ';'
};

// Order in this table does not affect which name wins, because matchNamedReference tests every
// row. Case matters: "Prime" and "prime" are different rows. Only rows marked true can match
// without a ';'. So "&starf;" cannot match the shorter "star": "star" is followed by 'f', not ';',
// and it is not a legacy row.
constexpr Entity kEntities[] = {
    {L"amp", 0x26, true}, {L"lt", 0x3C, true}, {L"gt", 0x3E, true}, {L"quot", 0x22, true},
    {L"apos", 0x27, false}, {L"nbsp", 0xA0, true}, {L"iexcl", 0xA1, true}, {L"cent", 0xA2, true},
    {L"pound", 0xA3, true}, {L"curren", 0xA4, true}, {L"yen", 0xA5, true}, {L"brvbar", 0xA6, true},
    {L"sect", 0xA7, true}, {L"uml", 0xA8, true}, {L"copy", 0xA9, true}, {L"ordf", 0xAA, true},
    {L"laquo", 0xAB, true}, {L"not", 0xAC, true}, {L"shy", 0xAD, true}, {L"reg", 0xAE, true},
    {L"macr", 0xAF, true}, {L"deg", 0xB0, true}, {L"plusmn", 0xB1, true}, {L"sup2", 0xB2, true},
    {L"sup3", 0xB3, true}, {L"acute", 0xB4, true}, {L"micro", 0xB5, true}, {L"para", 0xB6, true},
    {L"middot", 0xB7, true}, {L"cedil", 0xB8, true}, {L"sup1", 0xB9, true}, {L"ordm", 0xBA, true},
    {L"raquo", 0xBB, true}, {L"frac14", 0xBC, true}, {L"frac12", 0xBD, true}, {L"frac34", 0xBE, true},
    {L"iquest", 0xBF, true}, {L"Agrave", 0xC0, true}, {L"Aacute", 0xC1, true}, {L"Acirc", 0xC2, true},
    {L"Atilde", 0xC3, true}, {L"Auml", 0xC4, true}, {L"Aring", 0xC5, true}, {L"AElig", 0xC6, true},
    {L"Ccedil", 0xC7, true}, {L"Egrave", 0xC8, true}, {L"Eacute", 0xC9, true}, {L"Ecirc", 0xCA, true},
    {L"Euml", 0xCB, true}, {L"Igrave", 0xCC, true}, {L"Iacute", 0xCD, true}, {L"Icirc", 0xCE, true},
    {L"Iuml", 0xCF, true}, {L"ETH", 0xD0, true}, {L"Ntilde", 0xD1, true}, {L"Ograve", 0xD2, true},
    {L"Oacute", 0xD3, true}, {L"Ocirc", 0xD4, true}, {L"Otilde", 0xD5, true}, {L"Ouml", 0xD6, true},
    {L"times", 0xD7, true}, {L"Oslash", 0xD8, true}, {L"Ugrave", 0xD9, true}, {L"Uacute", 0xDA, true},
    {L"Ucirc", 0xDB, true}, {L"Uuml", 0xDC, true}, {L"Yacute", 0xDD, true}, {L"THORN", 0xDE, true},
    {L"szlig", 0xDF, true}, {L"agrave", 0xE0, true}, {L"aacute", 0xE1, true}, {L"acirc", 0xE2, true},
    {L"atilde", 0xE3, true}, {L"auml", 0xE4, true}, {L"aring", 0xE5, true}, {L"aelig", 0xE6, true},
    {L"ccedil", 0xE7, true}, {L"egrave", 0xE8, true}, {L"eacute", 0xE9, true}, {L"ecirc", 0xEA, true},
    {L"euml", 0xEB, true}, {L"igrave", 0xEC, true}, {L"iacute", 0xED, true}, {L"icirc", 0xEE, true},
    {L"iuml", 0xEF, true}, {L"eth", 0xF0, true}, {L"ntilde", 0xF1, true}, {L"ograve", 0xF2, true},
    {L"oacute", 0xF3, true}, {L"ocirc", 0xF4, true}, {L"otilde", 0xF5, true}, {L"ouml", 0xF6, true},
    {L"divide", 0xF7, true}, {L"oslash", 0xF8, true}, {L"ugrave", 0xF9, true}, {L"uacute", 0xFA, true},
    {L"ucirc", 0xFB, true}, {L"uuml", 0xFC, true}, {L"yacute", 0xFD, true}, {L"thorn", 0xFE, true},
    {L"yuml", 0xFF, true}, {L"OElig", 0x152, false}, {L"oelig", 0x153, false}, {L"Scaron", 0x160, false},
    {L"scaron", 0x161, false}, {L"Yuml", 0x178, false}, {L"fnof", 0x192, false}, {L"circ", 0x2C6, false},
    {L"tilde", 0x2DC, false}, {L"Alpha", 0x391, false}, {L"Beta", 0x392, false}, {L"Gamma", 0x393, false},
    {L"Delta", 0x394, false}, {L"Omega", 0x3A9, false}, {L"alpha", 0x3B1, false}, {L"beta", 0x3B2, false},
    {L"gamma", 0x3B3, false}, {L"delta", 0x3B4, false}, {L"epsilon", 0x3B5, false}, {L"lambda", 0x3BB, false},
    {L"mu", 0x3BC, false}, {L"pi", 0x3C0, false}, {L"sigma", 0x3C3, false}, {L"omega", 0x3C9, false},
    {L"ensp", 0x2002, false}, {L"emsp", 0x2003, false}, {L"thinsp", 0x2009, false}, {L"zwnj", 0x200C, false},
    {L"zwj", 0x200D, false}, {L"lrm", 0x200E, false}, {L"rlm", 0x200F, false}, {L"ndash", 0x2013, false},
    {L"mdash", 0x2014, false}, {L"lsquo", 0x2018, false}, {L"rsquo", 0x2019, false}, {L"sbquo", 0x201A, false},
    {L"ldquo", 0x201C, false}, {L"rdquo", 0x201D, false}, {L"bdquo", 0x201E, false}, {L"dagger", 0x2020, false},
    {L"Dagger", 0x2021, false}, {L"bull", 0x2022, false}, {L"hellip", 0x2026, false}, {L"permil", 0x2030, false},
    {L"prime", 0x2032, false}, {L"Prime", 0x2033, false}, {L"lsaquo", 0x2039, false}, {L"rsaquo", 0x203A, false},
    {L"oline", 0x203E, false}, {L"frasl", 0x2044, false}, {L"euro", 0x20AC, false}, {L"trade", 0x2122, false},
    {L"larr", 0x2190, false}, {L"uarr", 0x2191, false}, {L"rarr", 0x2192, false}, {L"darr", 0x2193, false},
    {L"harr", 0x2194, false}, {L"crarr", 0x21B5, false}, {L"lArr", 0x21D0, false}, {L"rArr", 0x21D2, false},
    {L"hArr", 0x21D4, false}, {L"forall", 0x2200, false}, {L"part", 0x2202, false}, {L"exist", 0x2203, false},
    {L"empty", 0x2205, false}, {L"nabla", 0x2207, false}, {L"isin", 0x2208, false}, {L"sum", 0x2211, false},
    {L"minus", 0x2212, false}, {L"lowast", 0x2217, false}, {L"radic", 0x221A, false}, {L"infin", 0x221E, false},
    {L"and", 0x2227, false}, {L"or", 0x2228, false}, {L"cap", 0x2229, false}, {L"cup", 0x222A, false},
    {L"asymp", 0x2248, false}, {L"ne", 0x2260, false}, {L"equiv", 0x2261, false}, {L"le", 0x2264, false},
    {L"ge", 0x2265, false}, {L"sdot", 0x22C5, false}, {L"loz", 0x25CA, false}, {L"spades", 0x2660, false},
    {L"clubs", 0x2663, false}, {L"hearts", 0x2665, false}, {L"diams", 0x2666, false}, {L"starf", 0x2605, false},
    {L"star", 0x2606, false}, {L"check", 0x2713, false}, {L"cross", 0x2717, false}, {L"Tab", 0x9, false},
    {L"NewLine", 0xA, false}, {L"colon", 0x3A, false}, {L"comma", 0x2C, false}, {L"period", 0x2E, false},
    {L"excl", 0x21, false}, {L"num", 0x23, false}, {L"dollar", 0x24, false}, {L"percnt", 0x25, false},
    {L"lpar", 0x28, false}, {L"rpar", 0x29, false}, {L"ast", 0x2A, false}, {L"plus", 0x2B, false},
    {L"sol", 0x2F, false}, {L"semi", 0x3B, false}, {L"equals", 0x3D, false}, {L"quest", 0x3F, false},
    {L"commat", 0x40, false}, {L"lsqb", 0x5B, false}, {L"bsol", 0x5C, false}, {L"rsqb", 0x5D, false},
    {L"lowbar", 0x5F, false}, {L"grave", 0x60, false}, {L"lcub", 0x7B, false}, {L"verbar", 0x7C, false},
    {L"rcub", 0x7D, false},
};

}  // namespace

// `text` starts just after the '&'. Returns the characters used (with the ';' when
// there was one), the longest name winning, as the standard's matching does.
std::size_t matchNamedReference(std::wstring_view text, std::wstring& decoded) {
    // Zero means nothing has matched. It is also the result when no row fits, and then `decoded`
    // is left as the caller passed it.
    std::size_t best = 0;
    char32_t bestCp = 0;
    for (const Entity& e : kEntities) {
        const std::wstring_view name(e.name);
        // A name longer than the remaining text cannot match. Otherwise the name must be a
        // literal, case-sensitive prefix of the text after the '&'.
        if (text.size() < name.size() || text.substr(0, name.size()) != name) continue;
        // The ';' counts only when it comes right after the name. In "amp;x" it sits at index 3,
        // just past "amp".
        const bool semicolon = text.size() > name.size() && text[name.size()] == L';';
        // Without a ';', only legacy names qualify. "&apos" stays as written, while "&amp" still
        // decodes using 3 characters.
        if (!semicolon && !e.legacy) continue;
        // The count includes the ';' when there is one. "amp;x" gives 4, so the caller skips
        // "amp;" and keeps "x".
        const std::size_t used = name.size() + (semicolon ? 1 : 0);
        // Strictly greater, so a longer match replaces a shorter one, and of two equal lengths the
        // earlier row is kept. For "ordf;" the row "or" is skipped (no ';' follows it and it is
        // not legacy), and "ordf" wins with 5. For "notin;" only "not" fits, so 3 characters are
        // used and "in;" remains as text.
        if (used > best) {
            best = used;
            bestCp = e.codePoint;
        }
    }
    // The output string is cleared only on a match, so it ends up holding exactly the one decoded
    // character.
    if (best) {
        decoded.clear();
        appendCodePoint(decoded, bestCp);
    }
    // The return value is the number of characters of `text` consumed, not counting the '&'.
    return best;
}

}  // namespace pellium::html
