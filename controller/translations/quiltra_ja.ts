<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>Quiltra</name>
    <message>
        <source>This is a Wayland session: the cursor can only be moved over the windows of X11 programs.</source>
        <translation>Wayland セッションでは、X11 プログラムのウィンドウの上でしかカーソルを動かせません。</translation>
    </message>
    <message>
        <source>This is a Wayland session: the cursor cannot be moved. Run Quiltra in an X11 session (or with QT_QPA_PLATFORM=xcb).</source>
        <translation>Wayland セッションではカーソルを動かせません。X11 セッションで（または QT_QPA_PLATFORM=xcb を付けて）Quiltra を起動してください。</translation>
    </message>
    <message>
        <source>There is no display to move the cursor on (platform &quot;%1&quot;).</source>
        <translation>カーソルを動かすディスプレイがありません（プラットフォーム &quot;%1&quot;）。</translation>
    </message>
    <message>
        <source>Quiltra Game</source>
        <translation>Quiltraゲーム</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;x)</translation>
    </message>
    <message>
        <source>Depth Map</source>
        <translation>深度画像表示</translation>
    </message>
    <message>
        <source>Plwase wait...</source>
        <translation>カメラを起動しています。
お待ちください。</translation>
    </message>
    <message>
        <source>Range:</source>
        <translation>操作距離:</translation>
    </message>
    <message>
        <source>Zoom:</source>
        <translation>ズーム設定:</translation>
    </message>
    <message>
        <source>Puzzle Image:</source>
        <translation>パズル画像:</translation>
    </message>
    <message>
        <source>Camera Error!</source>
        <translation>カメラ　エラー!</translation>
    </message>
    <message>
        <source>Ready.</source>
        <translation>準備ができました。</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>開始(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>This software requires camera.  Please connect Web camera or Zytacam 3D USB Camera and restart.</source>
        <translation>本ソフトウェアを実行するには、カメラが必要です。接続を確認してください。</translation>
    </message>
    <message>
        <source>Application not found. Please reinstall all software.</source>
        <translation>実行に必要なファイルが見つかりません。プログラムを再インストールしてください。</translation>
    </message>
    <message>
        <source>Easy to play!...New puzzle game is here.</source>
        <translation>誰でも遊べる...新感覚パズルゲーム</translation>
    </message>
    <message>
        <source>Touchless interface by Brivane - www.brivane.example</source>
        <translation>タッチレス操作 Brivane - www.brivane.example</translation>
    </message>
    <message>
        <source>Loading... Please wait...</source>
        <translation>準備しています...しばらくお待ちください...</translation>
    </message>
    <message>
        <source>It is recommended to use Zytacam 3D USB Camera.</source>
        <translation>Zytacam 専用カメラを使えば、もっと楽しく遊べます。</translation>
    </message>
    <message>
        <source>No image file discovered for puzzle.  Please re-installl software.</source>
        <translation>パズル用の画像ファイルが見つかりません。プログラムを再インストールしてください。</translation>
    </message>
</context>
</TS>
