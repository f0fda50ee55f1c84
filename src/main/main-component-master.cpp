/*
 * Builds the master section around one set of settings, read from the session and handed to the
 * chain, loudness and imager panels. Edits in the loudness and imager panels are passed into the
 * chain panel, whose onChange leads to chainChanged; that updates the audio chain, stores the
 * settings and hands the target and imager values back. The destructor undoes the links while the
 * panels still exist.
 */
#include "main/main-component-master.h"

#include "app/settings-store.h"
#include "main/module-table.h"

namespace
{
// The master panel in the module's place; the panels it shows belong to the controls.
class MasterPlace : public juce::Component
{
public:
    MasterPlace (juce::Component& chain, juce::Component& loudness, juce::Component& imager)
        : panel (chain, loudness, imager)
    {
        addAndMakeVisible (panel);
    }
    ~MasterPlace() override
    {
        // The hosted panels outlive this place: take them out before the panel goes.
        while (panel.getNumChildComponents() > 0)
            panel.removeChildComponent (panel.getNumChildComponents() - 1);
    }

    void resized() override { panel.setBounds (getLocalBounds()); }

    MasterPanel panel;
};
} // namespace

MainComponent::MasterControls::MasterControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    auto& chain = owner.getOutputStage().getMasterChain();
    // Built before the window reads its start settings: the stored chain is read here.
    const auto settings = parseMasterSettings (sessionGetString ("masterChain"));

    chainPanel.setChain (&chain);
    chainPanel.setSettings (settings);
    lufsPanel.setMeter (&chain.meter);
    lufsPanel.setTarget (settings.lufsTarget);
    scopePanel.setMeter (&chain.meter);
    scopePanel.setSettings (settings.imager);
    chain.ensureFxUnits (settings);

    // The callbacks are set after the panels have their start settings, so filling them cannot run
    // chainChanged and store them again.
    chainPanel.onChange = [this] (const MasterSettings& s) { chainChanged (s); };
    lufsPanel.onTargetChanged = [this] (float target) { chainPanel.setLufsTarget (target); };
    lufsPanel.onMatch = [this] (float db) { pushChainLimiter (db); };
    scopePanel.onChange = [this] (const ImagerSettings& imager) { chainPanel.setImagerSettings (imager); };

    auto place = std::make_unique<MasterPlace> (chainPanel, lufsPanel, scopePanel);
    // Taken before the move below, which hands the place and the panel inside it to the module.
    masterPanel = &place->panel;
    owner.installModulePanel (Module::master, std::move (place));
    wireAnalysis();
    wireMixer();
    connectEqPanel();
}

MainComponent::MasterControls::~MasterControls()
{
    // Stopped first, so no tick runs while the links below are taken apart.
    ticker.stopTimer();
    storeOpenMoves();
    disconnectEqPanel();
    *alive = false;
    owner.getClipList().removeListener (this);
    // The taps are a member of this object, so the output stage has to let go of them before they
    // are destroyed.
    owner.getOutputStage().setAnalyzerTaps (nullptr);
    chainPanel.onChange = nullptr;
    lufsPanel.onTargetChanged = nullptr;
    lufsPanel.onMatch = nullptr;
    scopePanel.onChange = nullptr;
}

void MainComponent::MasterControls::chainChanged (const MasterSettings& settings)
{
    owner.getOutputStage().getMasterChain().ensureFxUnits (settings);
    sessionSetVar ("masterChain", writeMasterChain (settings));
    lufsPanel.setTarget (settings.lufsTarget);
    scopePanel.setSettings (settings.imager);
}

void MainComponent::MasterControls::pushChainLimiter (float db)
{
    chainPanel.pushLimiter (db);
    owner.setStatus ("Match: the Chain's Limiter pushed " + juce::String (db, 1) + " dB toward the target.");
}
