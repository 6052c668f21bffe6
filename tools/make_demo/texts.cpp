// texts.cpp -- the words of the ten songs, written for this album. Kept here in UTF-8 with line
// feeds; written as Latin-1 bytes with carriage return and line feed, "…" becoming the byte
// 0x85 that the album draws as an ellipsis and "^" a dotted rule.
#include <cstdio>

#include "tools/make_demo/demo.h"

namespace {

// Holds the ten song texts and turns them into the album's text files. make_texts takes each text
// in page order, has to_album_bytes convert it to single bytes with CR LF ends, measures the
// converted lines against the text column and writes the result under the name in k_song_files.
// The index is the page number, so the order here must match k_song_titles and k_song_files. Every
// text has to end with a line feed, because only ended lines are measured, and may use only
// Latin-1 characters and the ellipsis.
const char* const k_texts[10] = {
    // 0 Velmor
    R"(VELMOR
^
The morning climbs the Velmor stair,
a kettle sings, the door is wide,
and every swallow in the air
is writing letters to the tide.

We left our boots beside the well,
we left our names upon the gate,
the valley has a tale to tell
and we have all the day to wait.

  O Velmor, slow and golden,
  keep the light a little longer…
  O Velmor, old and folden,
  every hill is growing stronger.
^
old Señor Brøm counts loaves in threes,
the miller's dog is fast asleep,
the wind goes walking through the trees
with secrets it will never keep.

  O Velmor, slow and golden,
  keep the light a little longer…
)",
    // 1 Tiskel
    R"(TISKEL
^
Night has folded up the fields,
the lanterns nod along the lane,
the river hums the song it yields
to anyone who waits in vain.

Tiskel, Tiskel, silver bell,
ring the stars down one by one,
ring them softly, ring them well,
till the dark and I are done.

A fox goes by with careful feet,
an owl repeats a single word,
the cold is clean, the air is sweet,
and nothing wakes that should be heard…

Tiskel, Tiskel, silver bell,
ring the stars down one by one.
)",
    // 2 Dornavi: longer than two screens
    R"(DORNAVI
^
Down at the harbour
the ropes are singing,
gulls on the mast
and the tide coming in,
somebody's kettle,
somebody's ringing
a bell for the boats
that are coming in.

  Dornavi, Dornavi,
  salt on the window,
  sun on the sea,
  Dornavi, Dornavi,
  bring all the sailors
  back home to me.

The nets are mended,
the nets are drying,
the children are counting
the gulls on the pier,
the old men are telling,
the old men are lying
of fish that were bigger
than any this year.

  Dornavi, Dornavi,
  salt on the window,
  sun on the sea,
  Dornavi, Dornavi,
  bring all the sailors
  back home to me.
^
I had a brother,
he sailed in the autumn,
he wrote me a letter
from far away shores,
he wrote of the islands,
the storms that had caught him,
he wrote of the silence
that lives under oars.

He wrote of a city
of white stone and amber,
of markets that sold
every spice in the world,
of bridges of rope
and of towers to clamber,
of flags in the wind
that were never unfurled.

He wrote of a girl
with a scarf made of cinder,
who sang on the quay
when the fishermen came,
who kept a blue lantern
alight in her window
and never once told him
the sound of her name.

  Dornavi, Dornavi,
  salt on the window,
  sun on the sea,
  Dornavi, Dornavi,
  bring all the sailors
  back home to me.
^
The winter came early,
the harbour was frozen,
the boats lay like sleepers
asleep in a row,
and every white morning
the road he had chosen
was covered again
with a blanket of snow.

But spring is a sailor
who always returns,
she comes with her pockets
all full of the sun,
she mends what was broken,
she lights what still burns,
she counts all the boats
till she finds every one…

So down at the harbour
I wait with the others,
the ropes are all singing
the same as before,
the mothers, the daughters,
the sisters, the brothers,
and one little lantern
lit blue on the shore.

  Dornavi, Dornavi,
  salt on the window,
  sun on the sea,
  Dornavi, Dornavi,
  bring all the sailors
  back home to me.

  Dornavi…
  Dornavi…
  bring all the sailors home.
)",
    // 3 Pelun
    R"(PELUN
^
Under the pines of Pelun
the moss is deep and green,
the light comes down in ribbons
and nobody is seen.

I whistled to a blackbird,
it whistled something back,
we kept it up till evening
along the forest track.

  Pelun, the wood is humming,
  Pelun, the roots are drumming,
  Pelun, I hear you coming
  home.
^
A woodcutter, a shepherd,
a girl with apple hair,
they all have come to Pelun
and found their music there.
)",
    // 4 Grimvat
    R"(GRIMVAT
^
Stone on stone the wall was made,
stone on stone by hands long gone,
Grimvat stands where it was laid
and the years go marching on.

Rain has tried it, frost has tried,
wind has leaned on every seam,
Grimvat only smiled and sighed
and went on with its dream.

  Hold, old wall, hold,
  keep the field from the cold,
  keep the lambs in the fold,
  hold, old wall, hold.
^
Lay your hand against the grey,
feel the summers stored inside…
every stone remembers May,
every stone has somewhere died.
)",
    // 5 Solvin
    R"(SOLVIN
^
The sun goes down on Solvin hill
in orange, rose and wine,
the sheep are still, the wind is still,
and your hand is in mine.

We do not need to say a thing,
the evening says it all,
the crickets tune, the crickets sing,
the longest shadows fall.

  Solvin, Solvin,
  burning low,
  stay a little,
  don't you go.
^
The sky is writing with its light
in letters tall and wide,
and what it writes is goodnight,
goodnight, to all the countryside.
)",
    // 6 Brakko: one word wider than the text column
    R"(BRAKKO
^
In the smithy of Brakko the fire is loud,
the anvil is ringing, the bellows are proud,
and the smith has a chant
that he sings all night long,
a word without end that he calls his song:

hammerandanvilandhammerandanvilandfireandironallnightlong

He says it is older than iron or stone,
he says that he learned it
from someone unknown,
he says if you stop it the fire will die,
so he sings it to horseshoes,
he sings it to sky.

  Clang, clang, Brakko,
  the sparks fly high,
  clang, clang, Brakko,
  the night goes by.
^
The village lies sleeping,
the village lies warm,
the song of the smithy
keeps out every storm…
)",
    // 7 Ellyra
    R"(ELLYRA
^
Ellyra, float on the morning,
a bubble of lavender light,
no promise, no sorrow, no warning,
just drifting away out of sight.

The children are chasing the rainbow
that rides on your delicate skin,
you tremble, you shimmer, you shine so,
you carry the whole valley in.

  Ellyra, Ellyra,
  don't break, don't break,
  Ellyra, Ellyra,
  for everyone's sake.
^
And if you should burst over Pelun,
and if you should fall on the sea,
then all that you held will be freed, and
a little of it will be me.
)",
    // 8 Fennok
    R"(FENNOK
^
Snow on Fennok, snow on the road,
snow on the cart and snow on the load,
the horses are steaming,
the driver is singing,
and far down the valley
the church bells are ringing.

  Fennok, Fennok, white and slow,
  all the world is under snow,
  light the stove and close the door,
  winter's come to stay once more.

The children have built
a king out of snow,
with pebbles for eyes
and a carrot below,
they gave him a crown
and a stick for a sword,
and he rules over Fennok,
a kind little lord.
^
  Fennok, Fennok, white and slow…
)",
    // 9 Marduin
    R"(MARDUIN
^
Over the dunes of Marduin
the caravan goes by,
a line of bells and patience
beneath an empty sky.

The sand remembers every step
and gives them all away,
the wind is a sweeper who never slept
and never will, they say.

  Marduin, Marduin,
  the road is long and wide,
  Marduin, Marduin,
  and home is on the other side.
^
So if you hear the camel bells
at the end of this song,
it is the valley calling you:
come home, you've been away so long…
)",
};

// UTF-8 to Latin-1 bytes with CR LF line ends; the ellipsis U+2026 becomes 0x85.
bool to_album_bytes(const std::string& utf8, std::string* out) {
    // The result is built by appending, so whatever the caller's string held must go first. On a
    // false return it holds only the part converted so far.
    out->clear();
    // The index has no step in the loop header: each branch below moves it by the length of the
    // sequence it has just read, one, two or three bytes.
    for (size_t i = 0; i < utf8.size();) {
        // The cast matters where char is signed: the byte 0xC3 would otherwise be negative, pass
        // the test for c < 0x80 and be taken for ASCII.
        uint8_t c = uint8_t(utf8[i]);
        uint32_t cp;
        if (c < 0x80) {
            cp = c, i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // Five bits from the first byte and six from the second. The ñ in "Señor" is C3 B1:
            // 0x03 << 6 gives 0xC0, and 0x31 added to it gives 0xF1, its Latin-1 byte.
            cp = ((c & 0x1Fu) << 6) | (uint8_t(utf8[i + 1]) & 0x3Fu), i += 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            // Four, six and six bits. The ellipsis is E2 80 A6: 0x2000, 0 and 0x26 join to 0x2026,
            // the value tested below. The length test in the condition keeps both reads inside the
            // string.
            cp = ((c & 0x0Fu) << 12) | ((uint8_t(utf8[i + 1]) & 0x3Fu) << 6) | (uint8_t(utf8[i + 2]) & 0x3Fu), i += 3;
        } else {
            // Reached by a four-byte sequence, a continuation byte where a first byte should
            // stand, or a sequence cut short by the end of the text.
            return false;
        }
        // The line feed needs its own case ahead of the general one, since it is below 256 too and
        // would be copied without its carriage return. The "^" of a dotted rule gets no case and
        // passes through as it is.
        if (cp == '\n') {
            *out += "\r\n";
        } else if (cp == 0x2026) {
            *out += '\x85';
        } else if (cp < 256) {
            *out += char(cp);
        } else {
            // Typographic characters outside Latin-1 end here: a curly apostrophe, U+2019, would
            // fail the whole text, so the songs keep to the straight one.
            return false;
        }
    }
    return true;
}

}  // namespace

// Treats two kinds of trouble differently. A text that cannot be converted or written ends the run
// at once, while a line that is too wide is reported and the loop goes on, so that one run lists
// every such line. Both return false in the end, and main then skips the music and the files after
// it.
bool make_texts(const std::string& data_dir) {
    bool fits = true;
    for (int page = 0; page < 10; ++page) {
        std::string bytes;
        if (!to_album_bytes(k_texts[page], &bytes)) {
            std::fprintf(stderr, "make-demo: the text of page %d has a character outside Latin-1\n", page);
            return false;
        }
        // Every line with more than one word fits the 400-pixel column; only a single word may
        // be wider (the layout then has to break it).
        size_t start = 0;
        // Walks the converted bytes from one CR LF to the next. For "PELUN", "^" the first line is
        // bytes 0 to 4 with end at 5, and start moves to 7, past both end bytes. A blank line
        // gives end equal to start and an empty string, which has no space and passes.
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = bytes.substr(start, end - start);
            // A space anywhere makes the line subject to the limit, so an indented line counts
            // even if it holds one word. Exactly 400 pixels still fits. The long hammer word on
            // page 6 has no space and is let through on purpose, as the case the layout must
            // break. The width is taken from the converted bytes, not the UTF-8 source.
            if (line.find(' ') != std::string::npos && text_line_width(line) > 400) {
                std::fprintf(stderr, "make-demo: page %d: the line \"%s\" is wider than the text column\n", page,
                             line.c_str());
                // Only remembered here, so the remaining lines and pages are still checked.
                fits = false;
            }
        }
        // The file is written even when one of its lines was too wide; only the return value tells
        // of it.
        if (!file_write(data_dir + "/" + k_song_files[page], bytes)) return false;
    }
    return fits;
}
