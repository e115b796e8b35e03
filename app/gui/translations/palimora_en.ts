<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>TForm1</name>
    <message>
        <source>Shift + ↑↓で順番入れ替え。</source>
        <translation>Shift + ↑↓ changes the order.</translation>
    </message>
    <message>
        <source>選択して Delete で削除。</source>
        <translation>Select one and press Delete to remove it.</translation>
    </message>
    <message>
        <source>右クリックでオールクリア。</source>
        <translation>Right-click to clear the list.</translation>
    </message>
    <message>
        <source>フォーマット(&amp;F)</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source>向き(&amp;O)</source>
        <translation>&amp;Orientation</translation>
    </message>
    <message>
        <source>縦</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>横</source>
        <translation>Horizontal</translation>
    </message>
    <message>
        <source>保存先を指定(&amp;S)</source>
        <translation>&amp;Save to...</translation>
    </message>
    <message>
        <source>実行(&amp;R)</source>
        <translation>&amp;Run</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>リストを空にしますか？</source>
        <translation>Clear the list?</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>PNG files</source>
        <translation>PNG files</translation>
    </message>
    <message>
        <source>JPEG files</source>
        <translation>JPEG files</translation>
    </message>
</context>
<context>
    <name>TLayoutRow</name>
    <message>
        <source>上 / 左</source>
        <translation>Top / left</translation>
    </message>
    <message>
        <source>中央</source>
        <translation>Centre</translation>
    </message>
    <message>
        <source>下 / 右</source>
        <translation>Bottom / right</translation>
    </message>
    <message>
        <source>揃え(&amp;A)</source>
        <translation>&amp;Align</translation>
    </message>
    <message>
        <source>間隔(&amp;G)</source>
        <translation>&amp;Gap</translation>
    </message>
    <message>
        <source>余白(&amp;M)</source>
        <translation>&amp;Margin</translation>
    </message>
    <message>
        <source>背景色</source>
        <translation>Background colour</translation>
    </message>
    <message>
        <source>背景色(&amp;B)</source>
        <translation>&amp;Background</translation>
    </message>
    <message>
        <source> 枚</source>
        <translation> per line</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>1 行 (列) に並べる枚数</source>
        <translation>Pictures per row (column)</translation>
    </message>
    <message>
        <source>折り返し(&amp;W)</source>
        <translation>&amp;Wrap after</translation>
    </message>
    <message>
        <source>追加(&amp;D)...</source>
        <translation>A&amp;dd...</translation>
    </message>
    <message>
        <source>リストにファイルを追加 (Ctrl+O)</source>
        <translation>Add files to the list (Ctrl+O)</translation>
    </message>
    <message>
        <source>結合プレビュー(&amp;P)</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>向きを補正(&amp;T)</source>
        <translation>Auto-ro&amp;tate</translation>
    </message>
    <message>
        <source>写真を EXIF の向きに合わせて回転</source>
        <translation>Turn photos as their EXIF orientation says</translation>
    </message>
    <message>
        <source>結合結果をプレビュー (Ctrl+P)</source>
        <translation>Preview the joined picture (Ctrl+P)</translation>
    </message>
</context>
<context>
    <name>TAddFiles</name>
    <message>
        <source>ファイルを追加</source>
        <translation>Add files</translation>
    </message>
    <message>
        <source>画像ファイル</source>
        <translation>Image files</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All files</translation>
    </message>
</context>
<context>
    <name>TJoinProgress</name>
    <message>
        <source>結合しています</source>
        <translation>Joining</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1 / %2 行を書き込みました</source>
        <translation>%1 of %2 rows written</translation>
    </message>
    <message>
        <source>中止しています...</source>
        <translation>Cancelling...</translation>
    </message>
</context>
</TS>
