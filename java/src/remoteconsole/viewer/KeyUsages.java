package remoteconsole.viewer;

import java.awt.event.KeyEvent;
import java.util.HashMap;
import java.util.Map;

/**
 * AWT key events to the controller's key codes, the USB HID keyboard usages, which
 * {@code RemoteVideo.keyboardAction} takes as its second argument:
 *
 * <pre>
 * int usage = KeyUsages.of(event);
 * if (usage != 0) {
 *     video.keyboardAction(event.getKeyCode(), usage, 0, event.getID() == KeyEvent.KEY_PRESSED ? 1 : 0);
 * }
 * </pre>
 *
 * It knows the letters, digits, punctuation of a US layout by key position, the function keys F1
 * to F12, the editing and arrow keys, the keypad (Enter on the keypad apart from the main one),
 * the lock keys, and the modifiers left and right. The mapping is fixed; any thread may use it.
 */
public final class KeyUsages {
    private static final Map<Integer, Integer> USAGES = new HashMap<>();

    static {
        for (int i = 0; i < 26; i++) {
            USAGES.put(KeyEvent.VK_A + i, 0x04 + i);
        }
        for (int i = 1; i <= 9; i++) {
            USAGES.put(KeyEvent.VK_1 + i - 1, 0x1E + i - 1);
        }
        USAGES.put(KeyEvent.VK_0, 0x27);
        int[][] fixed = {
            {KeyEvent.VK_ENTER, 0x28}, {KeyEvent.VK_ESCAPE, 0x29}, {KeyEvent.VK_BACK_SPACE, 0x2A},
            {KeyEvent.VK_TAB, 0x2B}, {KeyEvent.VK_SPACE, 0x2C}, {KeyEvent.VK_MINUS, 0x2D},
            {KeyEvent.VK_EQUALS, 0x2E}, {KeyEvent.VK_OPEN_BRACKET, 0x2F}, {KeyEvent.VK_CLOSE_BRACKET, 0x30},
            {KeyEvent.VK_BACK_SLASH, 0x31}, {KeyEvent.VK_SEMICOLON, 0x33}, {KeyEvent.VK_QUOTE, 0x34},
            {KeyEvent.VK_BACK_QUOTE, 0x35}, {KeyEvent.VK_COMMA, 0x36}, {KeyEvent.VK_PERIOD, 0x37},
            {KeyEvent.VK_SLASH, 0x38}, {KeyEvent.VK_CAPS_LOCK, 0x39}, {KeyEvent.VK_PRINTSCREEN, 0x46},
            {KeyEvent.VK_SCROLL_LOCK, 0x47}, {KeyEvent.VK_PAUSE, 0x48}, {KeyEvent.VK_INSERT, 0x49},
            {KeyEvent.VK_HOME, 0x4A}, {KeyEvent.VK_PAGE_UP, 0x4B}, {KeyEvent.VK_DELETE, 0x4C},
            {KeyEvent.VK_END, 0x4D}, {KeyEvent.VK_PAGE_DOWN, 0x4E}, {KeyEvent.VK_RIGHT, 0x4F},
            {KeyEvent.VK_LEFT, 0x50}, {KeyEvent.VK_DOWN, 0x51}, {KeyEvent.VK_UP, 0x52},
            {KeyEvent.VK_NUM_LOCK, 0x53}, {KeyEvent.VK_DIVIDE, 0x54}, {KeyEvent.VK_MULTIPLY, 0x55},
            {KeyEvent.VK_SUBTRACT, 0x56}, {KeyEvent.VK_ADD, 0x57}, {KeyEvent.VK_DECIMAL, 0x63},
            {KeyEvent.VK_CONTEXT_MENU, 0x65},
        };
        for (int[] f : fixed) {
            USAGES.put(f[0], f[1]);
        }
        for (int i = 0; i < 12; i++) {
            USAGES.put(KeyEvent.VK_F1 + i, 0x3A + i);
        }
        USAGES.put(KeyEvent.VK_NUMPAD0, 0x62);
        for (int i = 1; i <= 9; i++) {
            USAGES.put(KeyEvent.VK_NUMPAD1 + i - 1, 0x59 + i - 1);
        }
    }

    private KeyUsages() {}

    /**
     * The usage of a key event: its key code and, for the modifiers and Enter, its location.
     *
     * @param e a {@code KEY_PRESSED} or {@code KEY_RELEASED} event ({@code KEY_TYPED} events have no key code)
     * @return the USB HID usage, 0x04 (A) to 0xE7 (right GUI); 0 for a key the controller has no
     *     code for, which is not to be sent
     */
    public static int of(KeyEvent e) {
        int location = e.getKeyLocation();
        boolean right = location == KeyEvent.KEY_LOCATION_RIGHT;
        switch (e.getKeyCode()) {
            case KeyEvent.VK_CONTROL:
                return right ? 0xE4 : 0xE0;
            case KeyEvent.VK_SHIFT:
                return right ? 0xE5 : 0xE1;
            case KeyEvent.VK_ALT:
                return right ? 0xE6 : 0xE2;
            case KeyEvent.VK_ALT_GRAPH:
                return 0xE6;
            case KeyEvent.VK_WINDOWS:
            case KeyEvent.VK_META:
                return right ? 0xE7 : 0xE3;
            case KeyEvent.VK_ENTER:
                return location == KeyEvent.KEY_LOCATION_NUMPAD ? 0x58 : 0x28;
            default:
                return USAGES.getOrDefault(e.getKeyCode(), 0);
        }
    }
}
