#pragma once

namespace vorlen::test {

/// Gives every test of the run the process-wide state a fresh process would have: the click
/// throttle starts with every key free, whatever the test before pressed. Call once, after
/// InitGoogleTest.
void resetProcessStateBeforeEachTest();

}  // namespace vorlen::test
