# Builds build/assets/ (pictures and sounds) and the fonts' datafile, and appends the
# datafile to build/torvex with Allegro's exedat.
