/*
 * Joins the chain, loudness and imager panels to the audio chain and to the session store. The
 * constructor gives the stored settings to the panels and the audio chain, and only then connects
 * the panels' callbacks. Edits from the loudness and imager panels are handed to the chain panel,
 * and a change it reports goes through chainChanged to the audio chain, the store and the other
 * two panels. The EQ link is owned here but also held as a plain pointer, so both are set and
 * cleared together.
 */
#include "window/master/master-controls.h"

#include "app/settings-store.h"
#include "audio/output-stage.h"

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

MasterControls::MasterControls (OutputStage& stageToUse, InputTap& inputTapToUse, ClipList& clips,
                                juce::ThreadPool& analysisPoolToUse, DrumRack& drumsToUse, StatusSink& statusToUse,
                                ModuleHost& hostToUse, Links linksToUse)
    : stage (stageToUse), inputTap (inputTapToUse), clipList (clips), analysisPool (analysisPoolToUse),
      drums (drumsToUse), status (statusToUse), host (hostToUse), links (std::move (linksToUse))
{
    auto& chain = stage.getMasterChain();
    // Built before the window reads its start settings: the stored chain is read here.
    const auto settings = parseMasterSettings (sessionGetString ("masterChain"));

    chainPanel.setChain (&chain);
    chainPanel.setSettings (settings);
    lufsPanel.setMeter (&chain.meter);
    lufsPanel.setTarget (settings.lufsTarget);
    scopePanel.setMeter (&chain.meter);
    scopePanel.setSettings (settings.imager);
    chain.ensureFxUnits (settings);

    // Connected after the panels have their stored settings, so nothing in the loading above can
    // reach chainChanged and store it again.
    chainPanel.onChange = [this] (const MasterSettings& s) { chainChanged (s); };
    lufsPanel.onTargetChanged = [this] (float target) { chainPanel.setLufsTarget (target); };
    lufsPanel.onMatch = [this] (float db) { pushChainLimiter (db); };
    scopePanel.onChange = [this] (const ImagerSettings& imager) { chainPanel.setImagerSettings (imager); };

    auto place = std::make_unique<MasterPlace> (chainPanel, lufsPanel, scopePanel);
    // Taken before the move below, which leaves place empty and the panel in the host's hands.
    masterPanel = &place->panel;
    host.installModulePanel (Module::master, std::move (place));
    wireAnalysis();
    wireMixer();
    connectEqPanel();
}

MasterControls::~MasterControls()
{
    // The watches go first: their callback runs updateTicking, which could start the ticker again
    // after it has been stopped.
    spectrumShown.reset();
    tunerShown.reset();
    eqShown.reset();
    ticker.stopTimer();
    storeOpenMoves();
    setEqPanelLink (nullptr);
    shownEqLink.reset();
    *alive = false;
    clipList.removeListener (this);
    stage.setAnalyzerTaps (nullptr);
    chainPanel.onChange = nullptr;
    lufsPanel.onTargetChanged = nullptr;
    lufsPanel.onMatch = nullptr;
    scopePanel.onChange = nullptr;
}

void MasterControls::chainChanged (const MasterSettings& settings)
{
    stage.getMasterChain().ensureFxUnits (settings);
    sessionSetVar ("masterChain", writeMasterChain (settings));
    lufsPanel.setTarget (settings.lufsTarget);
    scopePanel.setSettings (settings.imager);
}

void MasterControls::connectEqPanel()
{
    // A missing factory, a null link and a link without a panel are all accepted; the tick is then
    // decided without an EQ watch.
    shownEqLink = links.makeEqLink ? links.makeEqLink() : nullptr;
    setEqPanelLink (shownEqLink.get());
    auto* panel = shownEqLink != nullptr ? shownEqLink->getPanelComponent() : nullptr;
    eqShown = panel != nullptr ? std::make_unique<ShownWatch> (*panel, [this] { updateTicking(); }) : nullptr;
    updateTicking();
}

void MasterControls::disconnectEqPanel()
{
    // The watch goes while the link that named its panel still exists, and the plain pointer is
    // cleared before its owner frees the link.
    eqShown.reset();
    setEqPanelLink (nullptr);
    shownEqLink.reset();
    updateTicking();
}

void MasterControls::pushChainLimiter (float db)
{
    chainPanel.pushLimiter (db);
    status.setStatus ("Match: the Chain's Limiter pushed " + juce::String (db, 1) + " dB toward the target.");
}
