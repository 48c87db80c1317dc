/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_MOVRA_SERVICE_ORIGIN?: string;
  readonly VITE_MOVRA_SUPABASE_URL?: string;
  readonly VITE_MOVRA_SUPABASE_ANON_KEY?: string;
  readonly VITE_MOVRA_SPEECH_MODEL?: string;
  readonly VITE_MOVRA_SPEECH_ORIGIN?: string;
  readonly VITE_MOVRA_ANALYTICS_ID?: string;
  readonly VITE_MOVRA_HANDOFF_PATH?: string;
  readonly VITE_MOVRA_PRODUCTION_ORIGIN?: string;
  readonly VITE_MOVRA_LIVE_FLOW_LOG?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
