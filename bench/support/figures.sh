# Sourced by the benchmark scripts: medians, ranges and ratios of the figures files they write, one run a
# line, one figure a column.

# Median of one column of a figures file.
median() {
  sort -g -k"$2","$2" "$1" | awk -v column="$2" '
    { values[NR] = $column }
    END { print (NR % 2) ? values[(NR + 1) / 2] : (values[NR / 2] + values[NR / 2 + 1]) / 2 }'
}

# Every value of one column, comma-separated, for a JSON file.
column_list() {
  awk -v column="$2" '{ printf "%s%s", (NR > 1 ? ", " : ""), $column }' "$1"
}

# The smallest and the largest value of one column, as "min-max" (in MiB when the column holds KiB).
range() {
  sort -g -k"$2","$2" "$1" | awk -v column="$2" -v unit="${3:-}" '
    function show(v) { return unit == "mib" ? sprintf("%.1f", v / 1024) : v }
    NR == 1 { low = $column } { high = $column } END { printf "%s-%s", show(low), show(high) }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
