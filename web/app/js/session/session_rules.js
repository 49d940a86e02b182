// What a session offers and how it labels it, by the host's platform and this browser's.
export const QUALITY_PROFILES = Object.freeze([
  { id: 'crisp_60', label: '선명 · 60fps', fps: 60, maxBitrateKbps: 18000, maxSide: 2560 },
  { id: 'balanced_60', label: '균형 · 60fps', fps: 60, maxBitrateKbps: 10000, maxSide: 1920 },
  { id: 'crisp_30', label: '선명 · 30fps', fps: 30, maxBitrateKbps: 10000, maxSide: 2560 },
  { id: 'eco_30', label: '절약 · 30fps', fps: 30, maxBitrateKbps: 4000, maxSide: 1440 },
]);

export const qualityProfileFor = (id) => QUALITY_PROFILES.find((p) => p.id === id) ?? QUALITY_PROFILES[0];

export const BUILT_IN_DISPLAY_PRESETS = Object.freeze([
  { id: 'native', title: '원본 디스플레이 유지' },
  { id: 'mbp14_retina', title: 'MacBook 14" 맞춤 (1512×982 고선명)' },
  { id: 'mbp14_wide', title: 'MacBook 넓게 (1728×1117 고선명)' },
  { id: 'fhd_retina', title: 'FHD 선명 (1920×1080 고선명)' },
  { id: 'qhd_retina', title: 'QHD 선명 (2560×1440 고선명)' },
  { id: 'fhd_1x', title: 'FHD 경량 (1920×1080 일반)' },
]);

const HOST_ROWS = [
  { platform: 'macos', offersDisplayPresets: true, spotlight: '🔍 원격 Spotlight 열기',
    taskManager: '🛠️ 원격 강제 종료 창 (⌘⌥Esc)', appSwitch: '🗂️ 원격 앱 전환 (⌘Tab)' },
  { platform: 'linux', offersDisplayPresets: true, spotlight: '🔍 원격 활동 보기 (Super)',
    taskManager: '🛠️ 원격 시스템 모니터 (Ctrl+Alt+Del)', appSwitch: '🗂️ 원격 창 전환 (Alt+Tab)' },
  { platform: '', offersDisplayPresets: false, spotlight: '🪟 원격 시작 메뉴 열기',
    taskManager: '🛠️ 원격 작업 관리자 (Ctrl+Shift+Esc)', appSwitch: '🗂️ 원격 창 전환 (Alt+Tab)' },
];

export function browserIsMac() {
  const platform = globalThis.navigator?.userAgentData?.platform ?? globalThis.navigator?.platform ?? '';
  return /mac/i.test(platform);
}

export function sessionPlatformRules(hostPlatform, viewerIsMac) {
  const row = HOST_ROWS.find((r) => r.platform === hostPlatform) ?? HOST_ROWS[HOST_ROWS.length - 1];
  const hostIsMac = hostPlatform === 'macos';
  return {
    hostIsMac,
    offersDisplayPresets: row.offersDisplayPresets,
    // Only a Mac keyboard has a Command key that another host would misread.
    offersCmdToCtrlMapping: viewerIsMac && !hostIsMac,
    spotlightLabel: row.spotlight,
    taskManagerLabel: row.taskManager,
    appSwitchLabel: row.appSwitch,
  };
}

export function formatRemaining(seconds) {
  const s = Math.max(0, Math.trunc(seconds));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

export function formatBitrate(bps) {
  const bits = Math.max(bps, 0);
  const kbps = Math.round(bits / 1e3);
  return kbps < 1000 ? `${kbps} kbit/s` : `${(bits / 1e6).toFixed(1)} Mbit/s`;
}

export function displayChipText(presets, activeId) {
  for (const preset of presets) {
    const id = preset.id || 'native';
    if (id !== activeId) continue;
    const title = preset.title || id;
    const bracket = title.indexOf(' (');
    return bracket >= 0 ? title.slice(0, bracket) : title;
  }
  return '원본 해상도';
}
