/*
 * Runs every GoogleTest UI test inside a global JUCE GUI test environment.
 */
#include "UiFixture.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new kelvarin::test::JuceGuiEnvironment);
    return RUN_ALL_TESTS();
}
