<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en">
<context>
    <name>puzzle::OptionTexts</name>
    <message>
        <location filename="../options.cpp" line="82"/>
        <source>Usage: puzzle [options]
A picture puzzle played with the cursor alone: rest the cursor on a tile to pick it up, then on another tile to swap the two (a mouse click does the same at once). Escape quits.
The picture is image/main.jpg in the program&apos;s folder; without it the game plays a built-in picture.

Options:
  --tiles N      tiles per side, 2 to 8 (default: the setting Tiles in
                 $XDG_CONFIG_HOME/Brivane/puzzle.ini, else 3)
  --seed N       shuffle from this seed (0 to 18446744073709551615): the same
                 seed deals the same tiles every time
  --events FILE  append one JSON line per event to FILE (start with the tiles and
                 the window&apos;s geometry, layout, pick, drop, swap, solved, again,
                 quit)
  -h, --help     show this help and exit</source>
        <translation>使い方: puzzle [オプション]
カーソルだけで遊べる絵合わせパズルです。ピースの上でカーソルを止めると持ち上げ、別のピースの上で止めると入れ替えます（マウスでクリックしてもすぐに同じ動作になります）。Esc キーで終了します。
絵はプログラムのフォルダーの image/main.jpg です。ない場合は内蔵の絵で遊びます。

オプション:
  --tiles N      一辺のピース数、2 から 8（既定: $XDG_CONFIG_HOME/Brivane/puzzle.ini の
                 設定 Tiles、なければ 3）
  --seed N       この値から並べ替える（0 から 18446744073709551615）。同じ値なら毎回
                 同じ並びになる
  --events FILE  出来事ごとに 1 行の JSON を FILE に追記する（ピースと画面上の位置を含む
                 start、layout、pick、drop、swap、solved、again、quit）
  -h, --help     この説明を表示して終了する</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="110"/>
        <source>--tiles takes a number from 2 to 8, not &apos;%1&apos;.</source>
        <translation>--tiles には 2 から 8 までの数を指定してください（'%1' は使えません）。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="114"/>
        <source>--seed takes a whole number from 0 to 18446744073709551615, not &apos;%1&apos;.</source>
        <translation>--seed には 0 から 18446744073709551615 までの整数を指定してください（'%1' は使えません）。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="118"/>
        <source>--events needs a file name.</source>
        <translation>--events にはファイル名が必要です。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="121"/>
        <source>unexpected argument &apos;%1&apos;.</source>
        <translation>不明な引数 '%1' です。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="124"/>
        <source>Try &apos;puzzle --help&apos;.</source>
        <translation>'puzzle --help' で使い方を表示します。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="129"/>
        <source>puzzle: cannot write to %1.</source>
        <translation>puzzle: %1 に書き込めません。</translation>
    </message>
    <message>
        <location filename="../options.cpp" line="138"/>
        <source>puzzle: the setting Tiles in %1 must be 2 to 8; playing with 3.</source>
        <translation>puzzle: %1 の設定 Tiles は 2 から 8 にしてください。3 で遊びます。</translation>
    </message>
</context>
<context>
    <name>puzzle::PuzzleWindow</name>
    <message>
        <location filename="../puzzle_window.cpp" line="46"/>
        <source>image/main.jpg was not found: playing the built-in picture.</source>
        <translation>image/main.jpg が見つかりません。内蔵の絵で遊びます。</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="47"/>
        <source>image/main.jpg could not be read as a picture: playing the built-in picture.</source>
        <translation>image/main.jpg を画像として読み込めません。内蔵の絵で遊びます。</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="50"/>
        <source>Picture puzzle</source>
        <translation>絵合わせパズル</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="220"/>
        <location filename="../puzzle_window.cpp" line="294"/>
        <source>Moves: %1</source>
        <translation>手数: %1</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="221"/>
        <location filename="../puzzle_window.cpp" line="293"/>
        <source>Time: %1</source>
        <translation>時間: %1</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="228"/>
        <source>Rest the cursor on a button to choose.</source>
        <translation>ボタンの上でカーソルを止めると選べます。</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="229"/>
        <source>Rest the cursor on a tile to pick it up, then on another tile to swap them.</source>
        <translation>カーソルをピースの上で止めると持ち上げ、別のピースの上で止めると入れ替えます。</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="287"/>
        <source>Well done!</source>
        <translation>完成です！</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="305"/>
        <source>Play again</source>
        <translation>もう一度</translation>
    </message>
    <message>
        <location filename="../puzzle_window.cpp" line="306"/>
        <source>Quit</source>
        <translation>終了</translation>
    </message>
</context>
</TS>
