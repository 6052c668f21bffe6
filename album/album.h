// album.h -- the album's three phases, run in order by the program entry.
#pragma once

void album_init();
void album_run();
void album_exit();
