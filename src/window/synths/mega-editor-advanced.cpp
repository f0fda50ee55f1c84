/*
 * Builds, places and paints the page where the four operators are edited one by one, in a grid
 * shaped by the chosen algorithm. Its knobs and sliders read the shared `settings` through getters
 * and write back through setters that end in settingsChanged. The build methods run first and
 * create the controls; layoutAdvancedPage then places them and stores the module bounds, empty
 * cells and bus height that the paint methods read. Because painting relies on those stored
 * positions, a change of algorithm needs a new layout before the repaint.
 */
#include "window/synths/mega-editor.h"

#include "window/synths/synth-editor-values.h"

// These controls belong to the whole patch, not to one operator, so the knobs go through
// addIntKnob and are kept in named pointers. The constructor later copies the pointers into
// advancedOnly, so this must run before that list is filled.
void MegaPanel::buildPatchColumn()
{
    prevAlgorithmButton.setTooltip ("The algorithm before: how the four operators connect.");
    nextAlgorithmButton.setTooltip ("The next algorithm: how the four operators connect.");
    prevAlgorithmButton.onClick = [this] { stepAlgorithm (-1); };
    nextAlgorithmButton.onClick = [this] { stepAlgorithm (1); };
    for (auto* b : {&prevAlgorithmButton, &nextAlgorithmButton})
    {
        styleButton (*b);
        addAndMakeVisible (*b);
    }

    // The range 0 to 8 gives nine positions, off plus eight speeds. The text comes from
    // lfoSpeedName instead of the plain number.
    lfoSpeedKnob = addIntKnob (
        "LFO speed", 0, 8, 0, [] (const Mega::Settings& s) { return s.lfo; },
        [] (Mega::Settings& s, int v) { s.lfo = v; }, SynthEditor::lfoSpeedName,
        "The chip's LFO, shared by every note: off, or one of its eight speeds.");
    lfoVibratoKnob = addIntKnob (
        "Vibrato", 0, 7, 0, [] (const Mega::Settings& s) { return s.fms; },
        [] (Mega::Settings& s, int v) { s.fms = v; }, {}, "How far the LFO moves the pitch.");
    lfoTremoloKnob = addIntKnob (
        "Tremolo", 0, 3, 0, [] (const Mega::Settings& s) { return s.ams; },
        [] (Mega::Settings& s, int v) { s.ams = v; }, {},
        "How far the LFO moves the level of operators with Tremolo on (in each module's More). "
        "On a heard operator it is a tremolo; on one that shapes the tone, a wah.");
}

// Makes a knob for one integer field of one operator, with `field` choosing the member so that the
// same code serves them all. Three scales meet here: the stored register value, the displayed
// number and the knob's own 0 to 1. The maximum must be above the minimum, because the conversions
// divide by their difference.
MegaPanel::Knob* MegaPanel::addOperatorKnob (int operatorIndex, const juce::String& label, int minimum, int maximum,
                                             int registerDefault, int Mega::Settings::Operator::*field, bool inverted,
                                             const juce::String& tooltip)
{
    const int span = maximum - minimum;
    const bool isRatio = field == &Mega::Settings::Operator::mul;
    // The same function turns a register value into a displayed number and, in setValue, a
    // displayed number back into a register value. It therefore has to be its own inverse over the
    // range, or a knob would read back a different position from the one just set.
    const auto display = [minimum, maximum, inverted] (int r)
    { return SynthEditor::operatorDisplay (r, minimum, maximum, inverted); };
    // The default arrives as a register value, so it passes through display before it is scaled to
    // 0 to 1.
    auto* knob = makeKnob (label, (float)(display (registerDefault) - minimum) / (float)span, tooltip);
    knob->steps = span + 1;
    const auto op = (size_t)operatorIndex;
    // Turns a knob position into the displayed number. For Detune, with minimum -3 and span 6, a
    // position of 0.5 gives -3 + 3 = 0.
    const auto displayed = [minimum, span] (float x)
    { return minimum + SynthEditor::roundHalfEven ((double)x * span); };
    // The value is looked up through `this` on each call, not copied, so the knob shows whatever
    // `settings` holds at its next repaint.
    knob->getValue = [this, op, field, display, minimum, span]
    { return (float)(display (settings.operators[op].*field) - minimum) / (float)span; };
    knob->setValue = [this, op, field, display, displayed] (float x)
    {
        settings.operators[op].*field = display (displayed (x));
        settingsChanged();
    };
    knob->formatValue = [isRatio, minimum, displayed] (float x)
    { return SynthEditor::formatOperatorValue (isRatio, minimum, displayed (x)); };
    // The panel's `knobs` list owns the knob; this is a borrowed pointer. The order of these
    // entries is the order in which layoutOperatorModule fills its rows.
    operators[op].knobs.push_back (knob);
    return knob;
}

// Creates the controls of one operator module; index runs from 0 to 3. The constructor calls this
// once for each operator, since a second call would add the knobs again.
void MegaPanel::buildOperatorModule (int index)
{
    using Op = Mega::Settings::Operator;
    auto& module = operators[(size_t)index];
    // The tooltips speak of displayed numbers, but the default passed here is a register value. On
    // inverted knobs the two scales differ, so a number from a tooltip can't be used directly as a
    // default.
    addOperatorKnob (index, "Attack", 0, 31, 31, &Op::ar, true,
                     "Attack time. 0 starts at once; each 2 steps doubles it. 31 never starts.");
    addOperatorKnob (index, "Decay", 0, 31, 0, &Op::d1r, true, "Decay time from the peak down to the sustain level.");
    addOperatorKnob (index, "Sustain", 0, 15, 0, &Op::sl, true,
                     "Sustain level, where the decay stops. 15 holds full level; 0 falls to silence.");
    addOperatorKnob (index, "Decay 2", 0, 31, 0, &Op::d2r, true,
                     "Time to fade from the sustain level while the key is held. 31 holds it for good.");
    addOperatorKnob (index, "Release", 0, 15, 7, &Op::rr, true,
                     "Release time after the key is let go. 0 stops at once.");
    addOperatorKnob (index, "Ratio", 0, 15, 1, &Op::mul, false,
                     "Frequency to the note: one half, 1 the note, 2 an octave up, 3 an octave and a fifth, and so on. "
                     "A modulator at 1 over a carrier at 1 gives a saw; 2 over 1 a square; 3 over 1 a pulse.");
    addOperatorKnob (index, "Detune", -3, 3, 0, &Op::dt, false,
                     "A few cents up or down. Operators detuned apart beat slowly, like a chorus.");
    // Feedback is a single value of the patch, shown in the first operator's module, which
    // therefore has eight knobs where the others have seven. addIntKnob does not register the knob
    // with a module, so it is pushed by hand.
    if (index == 0)
        module.knobs.push_back (addIntKnob (
            "Feedback", 0, 7, 0, [] (const Mega::Settings& s) { return s.feedback; },
            [] (Mega::Settings& s, int v) { s.feedback = v; }, {},
            "Operator 1 fed back into itself: higher is brighter and more like a saw, "
            "then noise. At 7 keep its Level at 103 or below (111 at 6, 119 at 5), or it squeals."));

    // The level is a slider owned by the module and is not in the panel's `knobs` list, so
    // syncFromSettings repaints it separately.
    module.level = std::make_unique<Slider>();
    auto& level = *module.level;
    const auto op = (size_t)index;
    level.label = "Level";
    level.steps = 128;
    level.defaultValue = 1.0f;
    // The register runs opposite to the slider: tl 0 is the top and 127 the bottom. At 0.75 the
    // setter stores 127 - 95.25 = 31.75, rounded to 32, and the text shows 95, which is 127 - 32.
    level.getValue = [this, op] { return 1.0f - (float)settings.operators[op].tl / 127.0f; };
    level.setValue = [this, op] (float x)
    {
        settings.operators[op].tl = SynthEditor::roundHalfEven (127.0 - (double)x * 127.0);
        settingsChanged();
    };
    level.formatValue = [] (float x) { return juce::String (SynthEditor::roundHalfEven ((double)x * 127.0)); };
    // makeKnob connects these hooks for knobs; the slider is not made there, so it needs its own,
    // or its drags would not be bracketed by begin and end.
    level.onBeginChange = [this] { begin(); };
    level.onEndChange = [this] { end(); };
    level.setTooltip (
        "Level. On a heard operator it is the loudness; on one that shapes the tone, how bright it makes the "
        "sound. Every 8 steps doubles it. Double-click resets it.");
    addAndMakeVisible (level);

    module.envelope = std::make_unique<EnvView> (*this, index);
    addAndMakeVisible (*module.envelope);

    module.more.setButtonText ("More");
    module.more.setTooltip ("Velocity, key level, key speed and tremolo for this operator.");
    styleButton (module.more);
    module.more.onClick = [this, index] { showMoreBox (index); };
    addAndMakeVisible (module.more);
}

// A click has no drag around it, so the method brackets its own change with begin and end and
// reports it through onChange.
void MegaPanel::stepAlgorithm (int delta)
{
    begin();
    // Adding 8 keeps the sum from going negative, where % would give a negative result. Stepping
    // back from 0 gives (0 - 1 + 8) % 8 = 7, and stepping on from 7 gives 16 % 8 = 0.
    settings.algorithm = (settings.algorithm + delta + 8) % 8;
    if (onChange)
        onChange (settings);
    end();
    // Another algorithm can have other columns, rows and cells, so the modules must be placed
    // again before the links between them are drawn.
    resized();
    repaint();
}

// Opens the extra settings of one operator in a call-out that points at its More button. The call
// returns at once, and the call-out takes ownership of the box.
void MegaPanel::showMoreBox (int index)
{
    auto box = std::make_unique<MoreBox> (*this, index);
    // The box opens outside this panel's component tree, so it would not inherit the panel's look.
    box->setLookAndFeel (&getLookAndFeel());
    // Screen coordinates are needed because no parent component is passed to the call-out.
    const auto target = operators[(size_t)index].more.getScreenBounds();
    juce::CallOutBox::launchAsynchronously (std::move (box), target, nullptr);
}

//==============================================================================
void MegaPanel::layoutAdvancedPage (juce::Rectangle<int> area, int colW)
{
    // Every envelope starts out visible, and layoutOperatorModule then hides those without enough
    // height. Without this reset, a strip hidden in a small panel could stay hidden after it
    // grows.
    for (auto& module : operators)
        module.envelope->setVisible (true);

    patchArea = area.removeFromLeft (juce::jmin (colW, area.getWidth()));
    area.removeFromLeft (juce::jmin (6, area.getWidth()));
    layoutOperatorGrid (area);

    auto inner = patchArea.withTrimmedLeft (6).withTrimmedRight (6).withTrimmedBottom (8);
    // Skips the 20 px section title and a 4 px gap. The jmin limits throughout the layout keep
    // each slice within the space that is left.
    auto content = inner.withTrimmedTop (4 + juce::jmin (20, inner.getHeight()));
    auto row = content.removeFromTop (juce::jmin (28, content.getHeight()));
    const int rowBottom = row.getBottom();
    auto left = row.removeFromLeft (juce::jmin (26, row.getWidth()));
    auto right = row.removeFromRight (juce::jmin (26, row.getWidth()));
    prevAlgorithmButton.setBounds (left.withSizeKeepingCentre (26, 22));
    nextAlgorithmButton.setBounds (right.withSizeKeepingCentre (26, 22));
    algorithmNameArea = row;

    const int descH = juce::jmin (46, content.getHeight());
    content.removeFromTop (descH);
    // The text starts 4 px under the algorithm's name and gives up those 4 px in height, so the
    // full 46 px block holds 42 px of text.
    algorithmTextArea = {inner.getX(), rowBottom + 4, inner.getWidth(), juce::jmax (descH - 4, 0)};

    const int rem = content.getHeight();
    // The row takes 70 to 96 px, but never more than remains: 200 px left gives 96, 80 gives 80,
    // and 50 gives 50, because the outer jmin overrules the lower limit.
    const auto cells = SynthEditor::layoutRow (content.removeFromTop (juce::jmin (rem, juce::jlimit (70, 96, rem))), 3);
    lfoSpeedKnob->setBounds (cells[0]);
    lfoVibratoKnob->setBounds (cells[1]);
    lfoTremoloKnob->setBounds (cells[2]);
}

// Sizes the cells for the current algorithm, gives each operator its cell and notes the cells left
// over. Gaps of 18 px separate the cells, which leaves room for the connecting lines.
void MegaPanel::layoutOperatorGrid (juce::Rectangle<int> area)
{
    const auto grid = SynthEditor::algorithmGrid (settings.algorithm);
    const int C = grid.columns, R = grid.rows;
    // In a very small panel the width or height can come out negative. layoutOperatorModule clamps
    // its sizes for that case, and paintAdvancedPage skips such modules.
    const int cellW = juce::jmin (520, (area.getWidth() - 18 * (C - 1)) / C);
    // 16 px are held back under the grid for the output line. With 500 px and two rows, a cell
    // gets (484 - 18) / 2 = 233 px.
    const int cellH = juce::jmin (260, (juce::jmax (area.getHeight() - 16, 0) - 18 * (R - 1)) / R);
    // Centres the grid once the cells reach their 520 px limit. For 1200 px and two columns the
    // grid is 1058 px wide, so it starts 71 px in.
    const int x0 = area.getX() + (area.getWidth() - C * (cellW + 18) + 18) / 2;
    const int y0 = area.getY();
    // The output line runs 8 px under the last row. The subtracted 18 removes the gap that the
    // product counts after that row.
    outBusY = y0 + juce::jmax (R * (cellH + 18) - 18, 0) + 8;

    emptyCells.clear();
    for (int i = 0; i < 4; ++i)
    {
        auto& module = operators[(size_t)i];
        module.bounds = juce::Rectangle<int> (x0 + grid.cells[i].x * (cellW + 18), y0 + grid.cells[i].y * (cellH + 18),
                                              cellW, cellH);
        layoutOperatorModule (module);
    }
    // Cells that no operator uses are stored so that they can be painted as blank slots.
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r)
        {
            bool used = false;
            for (const auto& cell : grid.cells)
                used = used || (cell.x == c && cell.y == r);
            if (!used)
                emptyCells.emplace_back (x0 + c * (cellW + 18), y0 + r * (cellH + 18), cellW, cellH);
        }
}

// Places the More button, the level slider, the envelope strip and the knob rows inside the
// module's bounds. The knobs must exist already, because the row height is divided by a row count
// that would be 0 without them.
void MegaPanel::layoutOperatorModule (OperatorModule& module)
{
    const auto b = module.bounds;
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const int m = juce::jmin (48, juce::jmax (w - 8, 0));
    module.more.setBounds (x + 4 + juce::jmax (w - 8, 0) - m, y + 2, m, 16);

    const int contentW = juce::jmax (w - 10, 0);
    int contentH = juce::jmax (h - 8, 0);
    const int title = juce::jmin (20, contentH);
    contentH -= title;
    juce::Rectangle<int> content (x + 5, y + 4 + title, contentW, contentH);

    module.level->setBounds (content.removeFromLeft (juce::jmin (30, content.getWidth())));
    content.removeFromLeft (juce::jmin (4, content.getWidth()));
    const int kw = content.getWidth();

    const int n = (int)module.knobs.size();
    // Fits as many columns as 46 px each allow, between one and the number of knobs, and rounds
    // the row count up. Eight knobs in 300 px give 6 columns and (8 + 5) / 6 = 2 rows.
    const int c = juce::jmax (1, juce::jmin (n, kw / 46));
    const int r = (n + c - 1) / c;
    // Sets aside 30 px for the envelope, then keeps rows between 62 and 96 px. With 232 px and two
    // rows, 101 is cut to 96.
    const int rowH = juce::jlimit (62, 96, (contentH - 30) / r);
    // The envelope gets what the rows leave, less a 4 px gap: 232 - 192 - 4 = 36 px. Under 22 px
    // it is hidden.
    const int e = juce::jmax (contentH - r * rowH - 4, 0);
    module.envelope->setVisible (e >= 22 && !settings.simple);
    module.envelope->setBounds (content.getX(), content.getY(), kw, juce::jmin (e, contentH));

    auto rows = content;
    rows.removeFromTop (e);
    rows.removeFromTop (juce::jmin (4, rows.getHeight()));
    for (int j = 0; j < r; ++j)
    {
        auto row = rows.removeFromTop (juce::jmin (rowH, rows.getHeight()));
        const int first = j * c;
        const int count = juce::jmin (c, n - first);
        // A part-filled last row is narrowed so that its knobs keep the column width of the rows
        // above. Two knobs left over at 50 px each get 100 px, not the full 300.
        const auto cells = SynthEditor::layoutRow (row.withWidth ((kw / c) * count), count);
        for (int k = 0; k < count; ++k)
            module.knobs[(size_t)(first + k)]->setBounds (cells[(size_t)k]);
    }
}

//==============================================================================
void MegaPanel::paintAdvancedPage (juce::Graphics& g)
{
    // Paints from back to front: blank slots, then the connecting lines, then the modules, which
    // cover any stretch of line that passes behind them.
    drawSection (g, patchArea, "Patch");

    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("Algorithm " + juce::String (settings.algorithm + 1), algorithmNameArea, juce::Justification::centred,
                false);

    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (SynthEditor::algorithmDescription (settings.algorithm), algorithmTextArea,
                      juce::Justification::centredTop, 3, 1.0f);

    for (const auto& cell : emptyCells)
    {
        g.setColour (juce::Colour (0xff080909));
        g.fillRoundedRectangle (cell.toFloat(), 6.0f);
        g.setColour (juce::Colour (0xff15181a));
        g.drawRoundedRectangle ((float)cell.getX() + 0.5f, (float)cell.getY() + 0.5f,
                                juce::jmax ((float)cell.getWidth() - 1.0f, 0.0f),
                                juce::jmax ((float)cell.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
    }

    drawAlgorithmDiagram (g);

    for (int i = 0; i < 4; ++i)
    {
        const auto& module = operators[(size_t)i];
        const auto b = module.bounds;
        // Bounds with no area come from a panel too small for the grid; nothing useful can be
        // drawn there.
        if (b.getWidth() <= 0 || b.getHeight() <= 0)
            continue;
        const bool heard = SynthEditor::isCarrier (settings.algorithm, i);
        const juce::Rectangle<float> r ((float)b.getX() + 0.5f, (float)b.getY() + 0.5f,
                                        juce::jmax ((float)b.getWidth() - 1.0f, 0.0f),
                                        juce::jmax ((float)b.getHeight() - 1.0f, 0.0f));
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (juce::Colour (heard ? 0xff4a5158 : 0xff2c3238));
        g.drawRoundedRectangle (r, 6.0f, heard ? 1.4f : 1.0f);

        const juce::String title = "Operator " + juce::String (i + 1);
        const juce::Font titleFont (12.0f, juce::Font::bold);
        const int titleW = juce::jmax (b.getWidth() - 16, 0);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.setFont (titleFont);
        g.drawText (title, b.getX() + 8, b.getY(), titleW, 20, juce::Justification::centredLeft, false);
        // Measures the title so that the heard or shaping note starts right after it. That note
        // stops short of the More button and ends in an ellipsis if it doesn't fit.
        const int tw = juce::jmin (titleW, (int)std::ceil (titleFont.getStringWidthFloat (title)) + 8);

        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (11.0f));
        g.drawText (heard ? "heard" : "shapes the tone", b.getX() + 8 + tw, b.getY(),
                    juce::jmax (titleW - tw - module.more.getWidth() - 4, 0), 20, juce::Justification::centredLeft,
                    true);
        g.setColour (juce::Colour (0xff22282a));
        g.fillRect (b.getX() + 1, b.getY() + 20, b.getWidth() - 2, 1);
    }
}

// Draws a line for each link from one operator to another, then joins the heard operators to a
// shared output line. It uses the bounds and outBusY from the last layout.
void MegaPanel::drawAlgorithmDiagram (juce::Graphics& g)
{
    const juce::PathStrokeType stroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (juce::Colour (0xff4a5158));

    for (const auto& [from, to] : SynthEditor::algorithmLinks (settings.algorithm))
    {
        const auto S = operators[(size_t)from].bounds.toFloat();
        const auto T = operators[(size_t)to].bounds.toFloat();
        juce::Path path;
        // Operators in the same row are joined straight across, from the right edge of the source
        // to the left edge of the target. This relies on the grid placing the source further left.
        if (std::abs (S.getY() - T.getY()) < 1.0f)
        {
            path.startNewSubPath (S.getRight(), S.getCentreY());
            path.lineTo (T.getX(), T.getCentreY());
        }
        else
        {
            const float sx = S.getCentreX(), tx = T.getCentreX();
            // The line enters the target on the side that faces the source.
            const float endX = sx < tx ? T.getX() : T.getRight();
            path.startNewSubPath (sx, S.getBottom());
            if (std::abs (sx - tx) < 1.0f)
                path.lineTo (tx, T.getY());
            else
            {
                // Turns 28 px under the target's top, which is below its 20 px title bar. In a
                // module less than 40 px high, the limit of 12 px above the bottom takes over.
                const float yb = juce::jmin (T.getY() + 28.0f, T.getBottom() - 12.0f);
                path.lineTo (sx, yb);
                path.lineTo (endX, yb);
            }
        }
        g.strokePath (path, stroke);
    }

    float lowest = 0.0f, highest = 0.0f;
    bool any = false;
    for (int i = 0; i < 4; ++i)
    {
        if (!SynthEditor::isCarrier (settings.algorithm, i))
            continue;
        const auto b = operators[(size_t)i].bounds.toFloat();
        juce::Path drop;
        drop.startNewSubPath (b.getCentreX(), b.getBottom());
        drop.lineTo (b.getCentreX(), (float)outBusY);
        g.strokePath (drop, stroke);
        // The first heard operator sets both ends and later ones widen them. Starting from the
        // zeros would wrongly pull the line to the panel's left edge.
        lowest = any ? juce::jmin (lowest, b.getCentreX()) : b.getCentreX();
        highest = any ? juce::jmax (highest, b.getCentreX()) : b.getCentreX();
        any = true;
    }
    if (!any)
        return;
    juce::Path bus;
    bus.startNewSubPath (lowest, (float)outBusY);
    // The line runs 30 px past the rightmost heard operator, which also gives it a visible length
    // when there is just one. The label follows 4 px later.
    bus.lineTo (highest + 30.0f, (float)outBusY);
    g.strokePath (bus, stroke);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (10.0f));
    g.drawText ("Out", juce::Rectangle<float> (highest + 34.0f, (float)outBusY - 7.0f, 30.0f, 14.0f),
                juce::Justification::centredLeft, false);
}
