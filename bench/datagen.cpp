/*
 * Builds a synthetic auction site as one XML string in memory. generateAuction first makes a small
 * document to learn how many bytes a unit of scale takes, then makes the real one at the scale
 * that fits the target. Both go through generateScaled, which fixes all the element counts up
 * front and writes the sections in order through a Writer. One Rng with a fixed seed feeds every
 * choice, so adding, dropping or moving a single draw changes everything written after it.
 */
#include "datagen.h"

#include <array>
#include <cstdio>

namespace bench {

namespace {

// splitmix64: the same sequence on every platform and compiler.
class Rng {
public:
    // Any seed will do, zero included, because next adds a constant before it mixes.
    explicit Rng(std::uint64_t seed) : m_state(seed) { }
    std::uint64_t next()
    {
        // The state only steps forward by an odd constant, wrapping at 64 bits, and so visits
        // every value before it repeats; the shifts and multiplications scramble a copy and leave
        // the state alone.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
    // True for draws from 0 to percent - 1: chance(60) accepts 0 to 59 and refuses 60 to 99. It
    // uses up one draw either way.
    bool chance(int percent) { return below(100) < std::size_t(percent); }

private:
    std::uint64_t m_state;
};

// N comes from the array's type and must match the number of words in it: std::array fills missing
// entries with null pointers, which this could then return.
template <std::size_t N>
const char* pick(Rng& r, const std::array<const char*, N>& words)
{
    return words[r.below(N)];
}

// Writer escapes nothing, so these words must already be valid XML text; that is why the ampersand
// in the last one is written as an entity.
const std::array<const char*, 40> kAscii = {
    "auction", "gold",   "vintage", "rare",    "silver",  "mint",    "condition", "original",
    "signed",  "boxed",  "tested",  "works",   "classic", "antique", "shipping",  "included",
    "lot",     "bundle", "edition", "limited", "new",     "used",    "genuine",   "handmade",
    "large",   "small",  "blue",    "red",     "wooden",  "ceramic", "Tokyo",     "Osaka",
    "Kyoto",   "item",   "seller",  "buyer",   "offer",   "reserve", "price",     "AT&amp;T"};

// Besides kanji and kana of full width, the list holds half-width katakana and circled digits, and
// some entries carry their own punctuation.
const std::array<const char*, 40> kJapanese = {
    "競売",       "出品者",   "落札",         "美しい",     "古い",   "陶器",       "状態良好",
    "未使用品",   "送料無料", "限定版",       "手作り",     "木製",   "漆塗り",     "骨董品",
    "東京都",     "大阪府",   "京都市",       "北海道",     "九州",   "掛け軸",     "茶碗",
    "着物",       "帯",       "屏風",         "浮世絵",     "人形",   "鉄瓶",       "硯",
    "です。",     "ました。", "でした、",     "ございます", "とても", "少し傷あり", "箱付き",
    "保証書付き", "カタログ", "オークション", "ｶﾀｶﾅ",       "①②③"};

const std::array<const char*, 24> kFirst = {"Taro",    "Hanako", "Ichiro", "Yuki", "Kenji", "Aiko",
                                            "Hiroshi", "Sakura", "John",   "Mary", "Peter", "Anna",
                                            "太郎",    "花子",   "一郎",   "由紀", "健二",  "愛子",
                                            "博",      "さくら", "Liam",   "Emma", "翔太",  "陽菜"};

const std::array<const char*, 20> kLast = {
    "Sato", "Suzuki", "Takahashi", "Tanaka", "Watanabe", "Ito",  "Smith", "Jones", "Brown", "Weber",
    "佐藤", "鈴木",   "高橋",      "田中",   "渡辺",     "伊藤", "山本",  "中村",  "小林",  "加藤"};

const std::array<const char*, 24> kLocations = {
    "Japan", "United States", "Germany", "France", "Canada", "Australia", "Brazil", "Kenya",
    "China", "Korea",         "Italy",   "Spain",  "日本",   "東京",      "大阪",   "名古屋",
    "札幌",  "福岡",          "Mexico",  "Egypt",  "India",  "Chile",     "Peru",   "Norway"};

const std::array<const char*, 6> kRegions = {"africa", "asia",     "australia",
                                             "europe", "namerica", "samerica"};

// Appends to a string and draws from a generator that both belong to the caller and must outlive
// it. It doesn't check nesting: each open needs a close with the same depth and tag.
class Writer {
public:
    Writer(std::string& out, Rng& rng) : m_out(out), m_rng(rng) { }

    void line(int depth, const std::string& s)
    {
        m_out.append(std::size_t(depth), '\t');
        m_out += s;
        m_out += '\n';
    }
    void open(int depth, const char* tag) { line(depth, std::string("<") + tag + ">"); }
    void close(int depth, const char* tag) { line(depth, std::string("</") + tag + ">"); }
    void element(int depth, const char* tag, const std::string& text)
    {
        line(depth, std::string("<") + tag + ">" + text + "</" + tag + ">");
    }

    // Words separated by spaces; a run of Japanese words is written without spaces, like
    // Japanese prose, and the run is one token for the recursive word splitter.
    std::string sentence(std::size_t words)
    {
        // Japanese, Japanese, ASCII, Japanese gives "競売陶器 gold 茶碗": the space is left out only
        // between two Japanese words. Zero words give an empty string.
        std::string s;
        bool lastJapanese = false;
        for (std::size_t i = 0; i < words; ++i) {
            const bool japanese = m_rng.chance(50);
            if (i > 0 && !(japanese && lastJapanese))
                s += ' ';
            s += japanese ? pick(m_rng, kJapanese) : pick(m_rng, kAscii);
            lastJapanese = japanese;
        }
        return s;
    }
    // The two parts are drawn independently, so a Japanese family name can follow a Western first
    // name.
    std::string name() { return std::string(pick(m_rng, kFirst)) + " " + pick(m_rng, kLast); }
    // The whole part runs from 1 to maxWhole and the fraction from 00 to 99, so money(200) lies
    // between 1.00 and 200.99. maxWhole must not be 0, since below divides by it.
    std::string money(std::size_t maxWhole)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%zu.%02zu", m_rng.below(maxWhole) + 1, m_rng.below(100));
        return b;
    }
    // Month, day and year in that order. Days stop at 28 so that the date exists in every month;
    // years run from 1998 to 2023.
    std::string date()
    {
        char b[32];
        std::snprintf(b, sizeof b, "%02zu/%02zu/%04zu", m_rng.below(12) + 1, m_rng.below(28) + 1,
                      1998 + m_rng.below(26));
        return b;
    }
    std::string time()
    {
        char b[16];
        std::snprintf(b, sizeof b, "%02zu:%02zu:%02zu", m_rng.below(24), m_rng.below(60),
                      m_rng.below(60));
        return b;
    }
    std::string number(std::size_t n) { return std::to_string(n); }

    // Hands out the same generator the Writer draws from, so draws made through either one advance
    // a single sequence.
    Rng& rng() { return m_rng; }

private:
    std::string& m_out;
    Rng& m_rng;
};

std::string ref(const char* prefix, std::size_t n)
{
    return prefix + std::to_string(n);
}

// Writes from minWords to minWords + spread - 1 words, so 80 and 160 give 80 to 239. A spread of 0
// would divide by zero in below.
void description(Writer& w, int depth, std::size_t minWords, std::size_t spread)
{
    w.open(depth, "description");
    w.element(depth + 1, "text", w.sentence(minWords + w.rng().below(spread)));
    w.close(depth, "description");
}

// scale: the number of closed auctions; everything else is in proportion.
std::string generateScaled(std::size_t scale)
{
    std::string out;
    Rng rng(0x546F6C76616E6542ull);  // fixed: the data never changes between runs
    Writer w(out, rng);
    // All counts are known before anything is written, so a reference can point to an element that
    // comes later. The added constants keep every count above zero, which below needs: scale 1
    // gives 8 items, 3 people, 2 open auctions and 10 categories. Scale 200 gives 406, 501, 241
    // and 20. The multiplications come before the divisions to lose less to rounding.
    const std::size_t items = 2 * scale + 6;
    const std::size_t people = scale * 5 / 2 + 1;
    const std::size_t openAuctions = scale * 6 / 5 + 1;
    const std::size_t closedAuctions = scale + 1;
    const std::size_t categories = scale / 20 + 10;

    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.open(0, "site");

    w.open(1, "regions");
    // Runs on across the regions, so item ids are unique in the whole document and cover 0 to
    // items - 1 without gaps.
    std::size_t item = 0;
    for (std::size_t r = 0; r < kRegions.size(); ++r) {
        w.open(2, kRegions[r]);
        // Computed from the total each time, so rounding doesn't add up: 406 items end at 67, 135,
        // 203, 270, 338 and 406. The last region always ends exactly at items.
        const std::size_t end = items * (r + 1) / kRegions.size();
        for (; item < end; ++item) {
            w.line(3, "<item id=\"" + ref("item", item) + "\">");
            w.element(4, "location", pick(rng, kLocations));
            w.element(4, "quantity", w.number(1 + rng.below(5)));
            w.element(4, "name", w.sentence(2 + rng.below(3)));
            w.element(4, "payment", rng.chance(50) ? "Creditcard" : "現金書留");
            description(w, 4, 80, 160);
            w.element(4, "shipping", w.sentence(4 + rng.below(6)));
            // The count is drawn once, in the loop's first clause; drawing it in the condition
            // would change the limit at every pass. The one to three categories may repeat.
            for (std::size_t c = 0, n = 1 + rng.below(3); c < n; ++c)
                w.line(4,
                       "<incategory category=\"" + ref("category", rng.below(categories)) + "\"/>");
            w.open(4, "mailbox");
            // With zero mails the mailbox is still written, as an empty pair of tags.
            for (std::size_t m = 0, n = rng.below(3); m < n; ++m) {
                w.open(5, "mail");
                w.element(6, "from", w.name());
                w.element(6, "to", w.name());
                w.element(6, "date", w.date());
                w.element(6, "text", w.sentence(20 + rng.below(40)));
                w.close(5, "mail");
            }
            w.close(4, "mailbox");
            w.close(3, "item");
        }
        w.close(2, kRegions[r]);
    }
    w.close(1, "regions");

    w.open(1, "categories");
    for (std::size_t c = 0; c < categories; ++c) {
        w.line(2, "<category id=\"" + ref("category", c) + "\">");
        w.element(3, "name", w.sentence(2));
        description(w, 3, 20, 40);
        w.close(2, "category");
    }
    w.close(1, "categories");

    w.open(1, "people");
    for (std::size_t p = 0; p < people; ++p) {
        w.line(2, "<person id=\"" + ref("person", p) + "\">");
        const std::string name = w.name();
        w.element(3, "name", name);
        w.element(3, "emailaddress", "mailto:" + ref("user", p) + "@example.jp");
        // Optional elements draw their contents only when they are written, so whether this person
        // has a phone also shifts the values of everyone after.
        if (rng.chance(60))
            w.element(3, "phone",
                      "+81 (" + w.number(rng.below(90) + 10) + ") "
                          + w.number(10000000 + rng.below(89999999)));
        if (rng.chance(70)) {
            w.open(3, "address");
            w.element(4, "street", w.number(rng.below(99) + 1) + " " + w.sentence(2) + " St");
            w.element(4, "city", pick(rng, kLocations));
            w.element(4, "country", pick(rng, kLocations));
            w.element(4, "zipcode",
                      w.number(100 + rng.below(900)) + "-" + w.number(1000 + rng.below(9000)));
            w.close(3, "address");
        }
        // Four groups from 1000 to 9999, drawn at random, so no group loses a leading zero.
        if (rng.chance(50))
            w.element(3, "creditcard",
                      w.number(1000 + rng.below(9000)) + " " + w.number(1000 + rng.below(9000))
                          + " " + w.number(1000 + rng.below(9000)) + " "
                          + w.number(1000 + rng.below(9000)));
        w.line(3, "<profile income=\"" + w.money(90000) + "\">");
        for (std::size_t i = 0, n = rng.below(4); i < n; ++i)
            w.line(4, "<interest category=\"" + ref("category", rng.below(categories)) + "\"/>");
        w.element(4, "education", rng.chance(50) ? "Graduate School" : "大学卒業");
        w.element(4, "gender", rng.chance(50) ? "male" : "female");
        w.element(4, "business", rng.chance(50) ? "Yes" : "No");
        w.element(4, "age", w.number(18 + rng.below(60)));
        w.close(3, "profile");
        w.open(3, "watches");
        // Up to three references to auctions that are only written in a later section; they
        // resolve because ids there run from 0 to openAuctions - 1.
        for (std::size_t i = 0, n = rng.below(4); i < n; ++i)
            w.line(4,
                   "<watch open_auction=\"" + ref("open_auction", rng.below(openAuctions))
                       + "\"/>");
        w.close(3, "watches");
        w.close(2, "person");
    }
    w.close(1, "people");

    w.open(1, "open_auctions");
    for (std::size_t a = 0; a < openAuctions; ++a) {
        w.line(2, "<open_auction id=\"" + ref("open_auction", a) + "\">");
        w.element(3, "initial", w.money(200));
        if (rng.chance(40))
            w.element(3, "reserve", w.money(500));
        // Up to five bidders. Their increases are independent draws and are not added up into the
        // current price below.
        for (std::size_t b = 0, n = rng.below(6); b < n; ++b) {
            w.open(3, "bidder");
            w.element(4, "date", w.date());
            w.element(4, "time", w.time());
            w.line(4, "<personref person=\"" + ref("person", rng.below(people)) + "\"/>");
            w.element(4, "increase", w.money(30));
            w.close(3, "bidder");
        }
        w.element(3, "current", w.money(800));
        w.line(3, "<itemref item=\"" + ref("item", rng.below(items)) + "\"/>");
        w.line(3, "<seller person=\"" + ref("person", rng.below(people)) + "\"/>");
        w.open(3, "annotation");
        w.line(4, "<author person=\"" + ref("person", rng.below(people)) + "\"/>");
        description(w, 4, 20, 60);
        w.close(3, "annotation");
        w.element(3, "quantity", w.number(1 + rng.below(3)));
        w.element(3, "type", rng.chance(50) ? "Regular" : "Featured");
        w.open(3, "interval");
        // Start and end are drawn separately, so the end can lie before the start.
        w.element(4, "start", w.date());
        w.element(4, "end", w.date());
        w.close(3, "interval");
        w.close(2, "open_auction");
    }
    w.close(1, "open_auctions");

    w.open(1, "closed_auctions");
    // Closed auctions carry no id, so nothing refers to them; they point to people and items by
    // the same ranges as above.
    for (std::size_t a = 0; a < closedAuctions; ++a) {
        w.open(2, "closed_auction");
        w.line(3, "<seller person=\"" + ref("person", rng.below(people)) + "\"/>");
        w.line(3, "<buyer person=\"" + ref("person", rng.below(people)) + "\"/>");
        w.line(3, "<itemref item=\"" + ref("item", rng.below(items)) + "\"/>");
        w.element(3, "price", w.money(1000));
        w.element(3, "date", w.date());
        w.element(3, "quantity", w.number(1 + rng.below(3)));
        w.element(3, "type", rng.chance(50) ? "Regular" : "Featured");
        w.open(3, "annotation");
        w.line(4, "<author person=\"" + ref("person", rng.below(people)) + "\"/>");
        description(w, 4, 20, 60);
        w.element(4, "happiness", w.number(1 + rng.below(10)));
        w.close(3, "annotation");
        w.close(2, "closed_auction");
    }
    w.close(1, "closed_auctions");

    w.close(0, "site");
    return out;
}

}  // namespace

// If the probe of scale 200 came to 1000000 bytes, a unit would be 5000 bytes and a target of
// 50000000 would give scale 10000. The probe has a generator of its own, so it doesn't disturb the
// real document.
std::string generateAuction(std::size_t targetBytes)
{
    // A small document tells the bytes per unit of scale; the size is then close to the target.
    const std::size_t probe = 200;
    const double perUnit = double(generateScaled(probe).size()) / probe;
    std::size_t scale = std::size_t(double(targetBytes) / perUnit);
    // A target smaller than one unit truncates to 0 and is raised to 1, so the smallest result is
    // a complete document that may be larger than asked for.
    return generateScaled(scale < 1 ? 1 : scale);
}

}  // namespace bench
