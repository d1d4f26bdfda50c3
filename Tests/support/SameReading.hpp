/*
 * Compares two database builders field by field, header first and then the five record tables.
 * Each table is checked twice, once for its records and once for the order of its keys. The checks
 * do not stop at the first difference, so one run reports all the fields and tables that differ.
 */
#pragma once
// For tests of the readers: two readings of a file are the same when they hold the same
// records, filed in the same order, and the same header fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

inline void expectSameReading(const GrampsDatabaseBuilder& expected, const GrampsDatabaseBuilder& actual)
{
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.homePersonHandle, expected.homePersonHandle);
    EXPECT_EQ(actual.sourceSoftware, expected.sourceSoftware);
    EXPECT_EQ(actual.schemaVersion, expected.schemaVersion);
    EXPECT_EQ(actual.submitterName, expected.submitterName);
    EXPECT_EQ(actual.submitterEmail, expected.submitterEmail);
    EXPECT_EQ(actual.fileFormat, expected.fileFormat);
    EXPECT_EQ(actual.characterEncoding, expected.characterEncoding);
    // Collects the keys in iteration order. Comparing these lists makes a difference in order fail
    // by itself, whether or not the tables' own comparison regards order. The parameter is generic
    // because each table holds another record type.
    const auto keys = [](const auto& table) {
        std::vector<std::string> order;
        for (const auto& entry : table)
            order.push_back(entry.first);
        return order;
    };
    EXPECT_EQ(actual.peopleByHandle, expected.peopleByHandle);
    EXPECT_EQ(keys(actual.peopleByHandle), keys(expected.peopleByHandle));
    EXPECT_EQ(actual.familiesByHandle, expected.familiesByHandle);
    EXPECT_EQ(keys(actual.familiesByHandle), keys(expected.familiesByHandle));
    EXPECT_EQ(actual.eventsByHandle, expected.eventsByHandle);
    EXPECT_EQ(keys(actual.eventsByHandle), keys(expected.eventsByHandle));
    EXPECT_EQ(actual.placesByHandle, expected.placesByHandle);
    EXPECT_EQ(keys(actual.placesByHandle), keys(expected.placesByHandle));
    EXPECT_EQ(actual.notesByHandle, expected.notesByHandle);
    EXPECT_EQ(keys(actual.notesByHandle), keys(expected.notesByHandle));
}
