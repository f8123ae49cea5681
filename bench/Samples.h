/*
 * Keeps durations and reports a percentile by sorting a copy and taking the element at fraction
 * times count, clamped to the last one; an empty set gives 0.
 */
#ifndef SAMPLES_H
#define SAMPLES_H

#include <QVector>

#include <algorithm>

// Durations in microseconds, summarised by their median and 99th percentile.
class Samples
{
public:
    void add(double value) { m_values.append(value); }
    void append(const Samples &other) { m_values += other.m_values; }
    int count() const { return m_values.size(); }

    double percentile(double fraction) const
    {
        if (m_values.isEmpty())
            return 0;
        QVector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        // With 250 values, p99 takes index 247 and the median index 125.
        const int index = std::min(sorted.size() - 1, int(fraction * sorted.size()));
        return sorted.at(index);
    }
    double median() const { return percentile(0.5); }
    double p99() const { return percentile(0.99); }

private:
    QVector<double> m_values;
};

#endif
