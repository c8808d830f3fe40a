// Pure conversions: parameter parsing, display formats, text conversions.
#include <gtest/gtest.h>
#include <cmath>

#include "platform/db/errors.h"
#include "platform/db/params.h"
#include "platform/db/sql_text.h"
#include "platform/db/value.h"

using namespace platform::db;

TEST(ParseSqlParams, ReplacesNamesOutsideQuotesAndComments) {
    // Each case pairs the input SQL with the text expected after ? replaces each parameter, and
    // with the parameter names in order of appearance.
    struct Case {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"select * from t where a = :A and b = :b_2",
         "select * from t where a = ? and b = ?",
         {"A", "b_2"}},
        {"where x = ':no' and y = :yes", "where x = ':no' and y = ?", {"yes"}},
        {"where \"col:x\" = :v", "where \"col:x\" = ?", {"v"}},
        {"-- :c\nwhere x = :d", "-- :c\nwhere x = ?", {"d"}},
        {"/* :c */ x = :d", "/* :c */ x = ?", {"d"}},
        {"a = :p or b = :P", "a = ? or b = ?", {"p", "P"}},
        {"x = 'it''s :q' and :r", "x = 'it''s :q' and ?", {"r"}},
        {"cast(a as time) = '10:30'", "cast(a as time) = '10:30'", {}},
    };
    for (const Case& c : cases) {
        ParsedSql p = ParseSqlParams(c.sql);
        EXPECT_EQ(p.text, c.text) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(Params, RebuildKeepsValuesOfNamesThatStayAndFindsAnyCase) {
    Params params;
    // Rebuild merges names in any case, so three names give two parameters.
    params.Rebuild({"dt_ini", "DT_FIM", "dt_ini"});
    EXPECT_EQ(params.Count(), 2u);
    params.ParamByName("DT_INI").SetAsInteger(5);
    // Rebuilding keeps the value of a name that stays under another case, adds cod as null and
    // drops DT_FIM, so looking up dt_fim then raises.
    params.Rebuild({"Dt_Ini", "cod"});
    EXPECT_EQ(params.ParamByName("dt_ini").AsInteger(), 5);
    EXPECT_TRUE(params.ParamByName("COD").IsNull());
    EXPECT_THROW(params.ParamByName("dt_fim"), DbError);
}

TEST(SqlText, JoinsLinesWithCrLfAndSplitsAnyLineBreak) {
    SqlText sql;
    int changes = 0;
    sql.OnChange = [&] { ++changes; };
    sql.Add("select 1");
    sql.Add(" from rdb$database");
    // Every line is followed by CRLF, the last one too.
    EXPECT_EQ(sql.Text(), "select 1\r\n from rdb$database\r\n");
    // CRLF, LF and a lone CR all split lines, giving four.
    sql.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(sql.Count(), 4u);
    EXPECT_EQ(sql[3], "d");
    // Two Add calls and one SetText make three notices; SetText fires once, not once per line.
    EXPECT_EQ(changes, 3);
}

TEST(FormatNumber, DisplayFormatsWithBrazilianSeparators) {
    struct Case {
        double value;
        const char* format;
        const char* text;
    };
    // A dot separates thousands and a comma the decimals, and literal text such as "R$ " is kept;
    // the expected 12,35 for 12.345 and 1 for 0.5 under "0" show rounding up at halves, and with
    // "#" decimals 3 shows as "3" and 3.1 as "3,1".
    const Case cases[] = {
        {1234.5, "#,##0.00", "1.234,50"},
        {0, "#,##0.00", "0,00"},
        {-1234567.891, "#,##0.00", "-1.234.567,89"},
        {1234.5, "R$ #,0.0000", "R$ 1.234,5000"},
        {12.345, "#0.00", "12,35"},
        {0.5, "0", "1"},
        {3, "#,##0.##", "3"},
        {3.1, "#,##0.##", "3,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.format), c.text) << c.format;
}

TEST(Money, ArithmeticOutsideTheRangeThrowsInsteadOfWrapping) {
    // Money is a count of int64 units, so stepping back onto the limits works while any step past
    // them throws MoneyOverflow instead of wrapping.
    const Money max = Money::FromUnits(INT64_MAX), min = Money::FromUnits(INT64_MIN);
    const Money unit = Money::FromUnits(1);
    EXPECT_EQ((max - unit + unit), max);
    EXPECT_EQ((min + unit - unit), min);
    EXPECT_THROW(max + unit, MoneyOverflow);
    EXPECT_THROW(min - unit, MoneyOverflow);
    // INT64_MIN has no positive counterpart in int64, so negating min overflows.
    EXPECT_THROW(-min, MoneyOverflow);
    Money sum = max;
    EXPECT_THROW(sum += unit, MoneyOverflow);
    // The overflowing += throws before it changes sum.
    EXPECT_EQ(sum, max);  // a failed sum leaves the total as it was
    Money diff = min;
    EXPECT_THROW(diff -= unit, MoneyOverflow);
    EXPECT_THROW(max * 2.0, MoneyOverflow);
    EXPECT_THROW(max / 0.5, MoneyOverflow);
    // 1e16 needs 1e20 units, past INT64_MAX, and NaN has no units at all; -1e14 needs -1e18 units,
    // which fit.
    EXPECT_THROW(Money::FromDouble(1e16), MoneyOverflow);
    EXPECT_THROW(Money::FromDouble(std::nan("")), MoneyOverflow);
    EXPECT_EQ(Money::FromDouble(-1e14), Money::FromUnits(-1000000000000000000));
    // NUMERIC(18,2) holds values that four decimals cannot.
    EXPECT_THROW(Money::FromScaled(INT64_MAX, -2), MoneyOverflow);
    EXPECT_EQ(Money::FromScaled(INT64_MAX / 100, -2), Money::FromUnits(INT64_MAX / 100 * 100));
    EXPECT_THROW(max.ToScaled(-6), MoneyOverflow);
    // The text of min shows its four decimal places.
    EXPECT_EQ(min.ToString(), "-922337203685477.5808");
}

TEST(Money, TheRangeEndsJustBelowTwoToTheSixtyThird) {
    // 2^63 units is the first amount past the largest; its negative is the smallest.
    const Money half = Money::FromUnits(int64_t{1} << 62);
    // 2^62 units doubled is 2^63, one past INT64_MAX, while the negative doubles to exactly
    // INT64_MIN.
    EXPECT_THROW(half * 2.0, MoneyOverflow);
    EXPECT_EQ((-half) * 2.0, Money::FromUnits(INT64_MIN));
    EXPECT_EQ(Money::FromUnits(INT64_MAX) * 1.0, Money::FromUnits(INT64_MAX));
}

TEST(Money, ProductsRoundHalfAwayFromZero) {
    struct Caso {
        int64_t unidades;
        double fator;
        int64_t resultado;
    };
    // 5 * 0.5 = 2.5 rounds to 3, -2.5 to -3, 3 * 0.5 = 1.5 to 2, and 7 * 0.25 = 1.75 and 6 * 0.25
    // = 1.5 both to 2.
    const Caso casos[] = {
        {5, 0.5, 3}, {3, 0.5, 2}, {-5, 0.5, -3}, {-3, 0.5, -2}, {7, 0.25, 2}, {6, 0.25, 2},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ((Money::FromUnits(c.unidades) * c.fator).Units(), c.resultado) << c.unidades;
        // Dividing by the reciprocal of the factor must round the same way as multiplying.
        EXPECT_EQ((Money::FromUnits(c.unidades) / (1 / c.fator)).Units(), c.resultado)
            << c.unidades;
    }
}

// Reading a database value with more than four decimals, and writing money into a column with
// fewer, round half away from zero, as the database itself does between scales.
TEST(Money, ScaleChangesRoundHalfAwayFromZero) {
    struct Caso {
        int64_t escalado;  // value with five decimals
        int64_t unidades;
    };
    // Reading five decimals into four: 5 is half a unit and becomes 1, 25 becomes 3, -5 becomes
    // -1, and 4 drops to 0.
    const Caso lidos[] = {
        {4, 0},  {5, 1},  {6, 1},  {15, 2},  {25, 3},  {-4, 0},
        {-5, -1}, {-6, -1}, {-15, -2}, {-25, -3}, {100000, 10000},
    };
    for (const Caso& c : lidos)
        EXPECT_EQ(Money::FromScaled(c.escalado, -5).Units(), c.unidades) << c.escalado;

    struct CasoCentavos {
        int64_t unidades;
        int64_t centavos;  // value with two decimals
    };
    // Writing units as cents: 50 units are half a cent and give 1, 49 give 0, and 12345 units are
    // 123.45 cents and give 123.
    const CasoCentavos gravados[] = {
        {49, 0},  {50, 1},  {150, 2},  {250, 3},  {-49, 0},
        {-50, -1}, {-150, -2}, {-250, -3}, {12345, 123}, {10000, 100},
    };
    for (const CasoCentavos& c : gravados)
        EXPECT_EQ(Money::FromUnits(c.unidades).ToScaled(-2), c.centavos) << c.unidades;
}

TEST(Money, CentsRoundHalfToEven) {
    struct Caso {
        int64_t unidades;
        int64_t centavos;
    };
    // Cents() rounds halves to the even cent, unlike ToScaled: 150 units give 2 cents and 250 also
    // 2; -12355 units are -123.55 cents and give -124. The result is Money holding whole cents.
    const Caso casos[] = {
        {50, 0},      {150, 2},     {250, 2},     {350, 4},   {249, 2},    {251, 3},
        {-50, 0},     {-150, -2},   {-250, -2},   {-350, -4}, {-249, -2},  {-251, -3},
        {-1, 0},      {-99, -1},    {-100, -1},   {0, 0},     {12345, 123}, {-12355, -124},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(Money::FromUnits(c.unidades).Cents(), Money::FromUnits(c.centavos * 100))
            << c.unidades;
}

TEST(FormatMoney, ExactFromFourDecimals) {
    // FormatMoney works from the exact four-decimal units, not from a double, so 1.2355 shows as
    // 1,24.
    EXPECT_EQ(FormatMoney(Money::FromUnits(12345), "#,##0.00"), "1,23");  // 1.2345 -> 1,23
    EXPECT_EQ(FormatMoney(Money::FromUnits(12355), "#,##0.00"), "1,24");
    // The minus sign goes before the literal prefix, and -0.0049 rounds to zero without a sign.
    EXPECT_EQ(FormatMoney(Money::FromUnits(-100000000), "R$ #,##0.00"), "-R$ 10.000,00");
    EXPECT_EQ(FormatMoney(Money::FromUnits(-49), "#,##0.00"), "0,00");
}

TEST(ValueConversion, TextIsReadTheBrazilianWay) {
    // "1.234,56" gives 12345600 units, and "-0.1" gives -1000 units, that is -0.1.
    EXPECT_EQ(ValueToMoney(Value(std::string("1.234,56"))), Money::FromUnits(12345600));
    EXPECT_EQ(ValueToMoney(Value(std::string("-0.1"))), Money::FromUnits(-1000));
    EXPECT_DOUBLE_EQ(ValueToDouble(Value(std::string("2,5"))), 2.5);
    EXPECT_EQ(ValueToInt64(Value(std::string(" 42 "))), 42);
    EXPECT_EQ(ValueToDateTime(Value(std::string("05/03/2025"))), DateTime::EncodeDate(2025, 3, 5));
    // Money text drops trailing zeros: 15000 units show as "1,5" and -10001 units as "-1,0001".
    EXPECT_EQ(ValueToString(Value(Money::FromUnits(15000)), FieldType::Money), "1,5");
    EXPECT_EQ(ValueToString(Value(Money::FromUnits(500)), FieldType::Money), "0,05");
    EXPECT_EQ(ValueToString(Value(Money::FromUnits(-10001)), FieldType::Money), "-1,0001");
    EXPECT_EQ(ValueToString(Value(2.25), FieldType::Float), "2,25");
    // The double 0.1 + 0.2 is shown as "0,3" despite its binary error.
    EXPECT_EQ(ValueToString(Value(0.1 + 0.2), FieldType::Float), "0,3");
    EXPECT_THROW(ValueToInt64(Value(std::string("12a"))), DbError);
    // Malformed numbers and impossible dates such as 31 February raise DbError instead of reading
    // as zero.
    EXPECT_THROW(ValueToDateTime(Value(std::string("31/02/2025"))), DbError);
    EXPECT_THROW(ValueToMoney(Value(std::string("abc"))), DbError);
}

TEST(ValueConversion, NullReadsAsZeroEmptyAndZeroDate) {
    Value null;
    EXPECT_EQ(ValueToInt64(null), 0);
    EXPECT_EQ(ValueToString(null, FieldType::String), "");
    EXPECT_EQ(ValueToMoney(null), Money());
    EXPECT_EQ(ValueToDateTime(null), kZeroDate);
    EXPECT_FALSE(ValueToBool(null));
}

TEST(ValueConversion, DecimalFieldsKeepTheirScale) {
    // Coercing to a Decimal of scale 2 cuts 1.2345 down to 1.23 (12300 units), while a double
    // coerced to Money keeps four decimals: 1.005 becomes 10050 units.
    Value v = CoerceValue(Value(Money::FromUnits(12345)), FieldType::Decimal, 2);
    EXPECT_EQ(std::get<Money>(v), Money::FromUnits(12300));
    v = CoerceValue(Value(1.005), FieldType::Money);
    EXPECT_EQ(std::get<Money>(v), Money::FromUnits(10050));
}
